#!/usr/bin/env bash
# The Windows installer under wine, in a wine prefix of its own made for the
# test: its size; a silent per-user install puts the ten programs, the
# Start-menu entries of deliverables.txt, the uninstaller's registration and
# PATH in place; every entry starts its program, which writes a board of the
# Linux tavo-sim (tests/windows/desktop_end_to_end.sh through the Start
# menu); an installer of a higher version, built from the same files,
# replaces the programs and keeps the user's files under %APPDATA%\tavo; the
# uninstaller removes the programs, the entries, the registration and the
# PATH entry and keeps those files. An upgrade while a program of the
# installation runs stops before it changes anything. Then the same for all
# users, as an administrator installs it.
# Usage: tests/windows/installer_test.sh LINUX_BUILD WINDOWS_BUILD
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
linux=$(realpath "$1")
windows=$(realpath "$2")

version=$(sed -n 's/^project(tavo .*VERSION \([0-9.]*\)).*/\1/p' "$root/CMakeLists.txt")
installer=$windows/tavo-$version-windows-x86_64-setup.exe
stage=$windows/package/tavo-$version-windows-x86_64
next=${version%.*}.$((${version##*.} + 1))
limit=$((30 * 1024 * 1024))
mapfile -t programs < <(sed -n -E 's/^(tavo[0-9]+)\|.*/\1/p' "$root/deliverables.txt")

work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all
# No menu entries of the host's desktop for the prefix's shortcuts, and no
# offer to install wine's Mono or Gecko.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=;mshtml="
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

[[ -f $installer ]] || fail "no installer $installer (tools/build-windows)"
size=$(stat -c %s "$installer")
((size <= limit)) || fail "the installer is $size bytes, more than $limit"
echo "  installer: $((size / 1024)) KiB"
bash "$root/packaging/windows/make-installer" "$stage" "$next" "$work/setup-next.exe" >/dev/null

wineboot -i >/dev/null 2>&1
win_dir() { winepath -u "$(wine cmd /c echo "$1" 2>/dev/null | tr -d '\r')" 2>/dev/null; }
app_data=$(win_dir '%APPDATA%')
install_dir=$(win_dir '%LOCALAPPDATA%')/Programs/tavo
start_menu=$app_data/Microsoft/Windows/Start\ Menu/Programs/tavo
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\tavo'
[[ -n $app_data && ! -e $install_dir ]] || fail "the fresh prefix has no %APPDATA% or already tavo"

# A value of the registry, or nothing.
reg_value() {
  wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n -E "s/^ +$2 +REG_[A-Z_]+ +//p"
}
installed_dir_win=$(winepath -w "$install_dir" 2>/dev/null)

wine "$installer" /S /CurrentUser || fail "the silent install failed ($?)"
wineserver -w
for program in tavo tavo-sim "${programs[@]}"; do
  [[ -f $install_dir/$program.exe ]] || fail "no $program.exe in $install_dir"
done
[[ -f $install_dir/platforms/qwindows.dll && -f $install_dir/Qt6Widgets.dll ]] ||
  fail "no Qt beside the programs"
mapfile -t entries < <(find "$start_menu" -maxdepth 1 -name '*.lnk' -printf '%f\n' | sort)
((${#entries[@]} == ${#programs[@]})) ||
  fail "${#entries[@]} Start-menu entries, not ${#programs[@]}: ${entries[*]}"
while IFS='|' read -r program chip _; do
  [[ -f "$start_menu/$program — ${chip//\//∕} flash writer.lnk" ]] ||
    fail "no entry \"$program — $chip flash writer\" in: ${entries[*]}"
done < <(grep -E '^tavo[0-9]+\|' "$root/deliverables.txt")
[[ $(reg_value "$uninstall_key" DisplayVersion) == "$version" ]] || fail "no uninstaller registered"
[[ $(reg_value "$uninstall_key" UninstallString) == *uninstall.exe* ]] ||
  fail "the registration names no uninstaller"
[[ ";$(reg_value 'HKCU\Environment' Path);" == *";$installed_dir_win;"* ]] ||
  fail "the user's PATH lacks $installed_dir_win"
echo "  install: ${#programs[@]} entries, PATH, the uninstaller registered"

# tavo from PATH, as a Command Prompt finds it.
wine cmd /c "tavo --help" 2>/dev/null | grep -q -i "usage" || fail "tavo is not found through PATH"

TAVO_DESKTOP_START_MENU=$start_menu bash "$here/desktop_end_to_end.sh" "$linux" "$windows" ||
  fail "a Start-menu entry did not start a program that writes its board"
# The installed programs made their parameter files under %APPDATA%\tavo
# (and found their write kernels there), not beside themselves.
mapfile -t made < <(find "$app_data/tavo" -mindepth 2 -maxdepth 2 -name '*.par' | sort)
((${#made[@]})) || fail "the programs made no parameter file under %APPDATA%\\tavo"
if compgen -G "$install_dir/*.par" >/dev/null; then
  fail "a program wrote its parameter file into the installation's folder"
fi

# The user's files, as the programs and the user leave them.
parameters=${made[0]}
user_files=("$app_data/tavo/comports.conf" "$parameters")
printf 'COM1 = rfc2217://192.0.2.1:4001\r\n' >"${user_files[0]}"
printf '410' >"$parameters"
mkdir -p "$work/kept"
cp "${user_files[@]}" "$work/kept/"

# A program still running cannot be replaced: the upgrade stops before it
# changes anything, with a failure the caller sees.
wine "$install_dir/tavo-sim.exe" --board "${programs[0]#tavo}" >"$work/running.out" 2>&1 &
running=$!
for _ in $(seq 100); do [[ -s $work/running.out ]] && break; sleep 0.1; done
if wine "$work/setup-next.exe" /S /CurrentUser; then
  fail "the upgrade went on while tavo-sim.exe ran from the installation"
fi
grep -q "version=$version" "$install_dir/tavo-installation.txt" ||
  fail "the stopped upgrade changed the installation"
kill "$running" 2>/dev/null || true
wait "$running" 2>/dev/null || true
wineserver -k 2>/dev/null || true
wineserver -w

wine "$work/setup-next.exe" /S /CurrentUser || fail "the upgrade failed ($?)"
wineserver -w
[[ $(reg_value "$uninstall_key" DisplayVersion) == "$next" ]] || fail "the upgrade did not register $next"
grep -q "version=$next" "$install_dir/tavo-installation.txt" || fail "the upgrade did not replace the programs"
path=$(reg_value 'HKCU\Environment' Path)
[[ $(grep -o -F "$installed_dir_win" <<<"$path" | wc -l) -eq 1 ]] || fail "PATH holds the folder twice: $path"
for file in "${user_files[@]}"; do
  cmp -s "$file" "$work/kept/$(basename "$file")" || fail "the upgrade changed $file"
done
echo "  upgrade to $next: refused while a program ran, then programs replaced, the user's files kept"

wine "$install_dir/uninstall.exe" /S || fail "the uninstall failed ($?)"
wineserver -w
[[ ! -e $install_dir ]] || fail "the uninstall left $(find "$install_dir" | head -n 5)"
[[ ! -e $start_menu ]] || fail "the uninstall left the Start-menu folder"
[[ -z $(reg_value "$uninstall_key" DisplayVersion) ]] || fail "the uninstall left its registration"
[[ ";$(reg_value 'HKCU\Environment' Path);" != *";$installed_dir_win;"* ]] ||
  fail "the uninstall left $installed_dir_win on PATH"
for file in "${user_files[@]}"; do
  cmp -s "$file" "$work/kept/$(basename "$file")" || fail "the uninstall removed or changed $file"
done
echo "  uninstall: programs, entries, registration and PATH gone, the user's files kept"

# For every user, as an administrator installs it (wine's user is one):
# Program Files, the Start menu of all users, the registration under HKLM
# and the system PATH, all gone again after the uninstall.
machine_env='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
machine_path=$(reg_value "$machine_env" Path)
wine "$installer" /S /AllUsers || fail "the silent install for all users failed ($?)"
wineserver -w
machine_dir=$(win_dir '%ProgramFiles%')/tavo
machine_menu=$(win_dir '%ProgramData%')/Microsoft/Windows/Start\ Menu/Programs/tavo
machine_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\tavo'
[[ -f $machine_dir/${programs[0]}.exe ]] || fail "no programs in $machine_dir"
(($(find "$machine_menu" -maxdepth 1 -name '*.lnk' | wc -l) == ${#programs[@]})) ||
  fail "no Start-menu entries for all users in $machine_menu"
[[ $(reg_value "$machine_key" DisplayVersion) == "$version" ]] || fail "nothing registered under HKLM"
[[ $(reg_value "$machine_env" Path) == "$machine_path;$(winepath -w "$machine_dir")" ]] ||
  fail "the system PATH is not the old one and the folder: $(reg_value "$machine_env" Path)"
wine "$machine_dir/uninstall.exe" /S || fail "the uninstall for all users failed ($?)"
wineserver -w
[[ ! -e $machine_dir && ! -e $machine_menu ]] || fail "the uninstall for all users left files"
[[ -z $(reg_value "$machine_key" DisplayVersion) ]] || fail "the uninstall left its HKLM registration"
[[ $(reg_value "$machine_env" Path) == "$machine_path" ]] ||
  fail "the uninstall did not give the system PATH back: $(reg_value "$machine_env" Path)"
echo "  for all users: Program Files, the common Start menu, HKLM and the system PATH, then gone"
