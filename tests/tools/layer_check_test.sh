#!/usr/bin/env bash
# The layer check of tools/check-code-health, run on small trees of its own:
# it passes the edges of its table and fails on any other include; and its
# guards check, which fails on a test compiled out by a macro of the build.
# Usage: layer_check_test.sh PATH/TO/tools/check-code-health
set -euo pipefail
check=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/tavo-layers.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

# A tree with the given "file:include" pairs; prints the check's output and
# returns its exit status.
run_tree() {
  local tree=$work/tree pair file include
  rm -rf "$tree"
  mkdir -p "$tree/tools"
  cp "$check" "$tree/tools/check-code-health"
  for pair in "$@"; do
    file=${pair%%:*}
    include=${pair#*:}
    mkdir -p "$tree/$(dirname "$file")"
    [[ -n $include ]] && echo "#include \"$include\"" >>"$tree/$file"
    touch "$tree/$file"
  done
  bash "$tree/tools/check-code-health" layers 2>&1
}

expect() {
  local want=$1 pattern=$2 output status
  shift 2
  set +e
  output=$(run_tree "$@")
  status=$?
  set -e
  if [[ $want == pass && $status -ne 0 ]] || [[ $want == fail && $status -eq 0 ]] ||
    [[ -n $pattern && $output != *"$pattern"* ]]; then
    echo "FAILED: expected $want${pattern:+ with '$pattern'} for: $*" >&2
    echo "$output" >&2
    failures=$((failures + 1))
  fi
}

# Edges of the table, an include of the file's own folder, a moc file.
expect pass "layers: clean" \
  sim/board.cpp:platform/comm/comm_port.h sim/board.cpp:generated/deliverable_list.h \
  sim/boards/board_1.cpp:sim/board_model.h srec/reader.h:platform/file_bytes.h \
  shell/profiles/p.cpp:shell/writer_profile.h shell/forms/w.cpp:w.moc \
  monitor/forms/m.cpp:window/forms/look.h tests/sim/t.cpp:bootproto/boot_profile.h \
  apps/tavo/main.cpp:shell/writer_session.h
# The simulator sees nothing of the writers' protocol code.
expect fail 'sim/board.cpp:1: sim may not include bootproto ("bootproto/boot_profile.h")' \
  sim/board.cpp:bootproto/boot_profile.h
# The readers depend on the platform layer only.
expect fail "srec may not include serial" srec/kernel_image.cpp:serial/link.h
# Upwards, and from one forms/ folder into a lower one's Qt code only where the table says.
expect fail "platform may not include shell" platform/desk.h:shell/writer_profile.h
expect fail "shell/forms may not include monitor/forms" shell/forms/w.cpp:monitor/forms/m.h
# The two windows meet only in window/forms.
expect fail "monitor/forms may not include shell/forms" monitor/forms/m.cpp:shell/forms/look.h
expect fail "sim may not include shell" sim/boards/board_1.cpp:shell/profiles/profile_parts.h
# A folder that the table does not know, as includer or as included.
expect fail "in no folder of the layer table" util/x.cpp:platform/desk.h
expect fail "a folder outside the table" serial/link.cpp:util/x.h

# The guards check on a tree of one test file: an #if on a macro of the build
# compiles the test out and fails the check; a system split does not.
guard_case() {
  local want=$1 line=$2 tree=$work/guards output status
  rm -rf "$tree"
  mkdir -p "$tree/tools" "$tree/tests/apps"
  cp "$check" "$tree/tools/check-code-health"
  printf '%s\n#endif\n' "$line" >"$tree/tests/apps/x_test.cpp"
  set +e
  output=$(bash "$tree/tools/check-code-health" guards 2>&1)
  status=$?
  set -e
  if [[ $want == pass && $status -ne 0 ]] || [[ $want == fail && $status -eq 0 ]]; then
    echo "FAILED: expected the guards check to $want on: $line" >&2
    echo "$output" >&2
    failures=$((failures + 1))
  fi
}
guard_case fail '#ifdef TAVO_SIM_EXE'
guard_case fail '#if defined(TAVO_CLI_EXE) && defined(TAVO_SIM_EXE)'
guard_case fail '#  ifndef TAVO_HAVE_DESKTOP_PROGRAMS'
guard_case pass '#ifdef _WIN32'

if ((failures)); then
  echo "$failures case(s) failed" >&2
  exit 1
fi
echo "layer and guards checks: all cases passed"
