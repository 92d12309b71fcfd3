; The Windows installer of tavo: the programs of the zip in one folder, a
; Start-menu folder with one entry a board, the folder on PATH (optional),
; and an uninstaller in Windows' list of programs. packaging/windows/make-installer
; builds it with STAGE (the zip's folder), VERSION, PUBLISHER, ICON_PROGRAM,
; OUTFILE and GENERATED, the folder of the entries.nsh and files.nsh it writes.
;
; Per user without administrator rights (%LOCALAPPDATA%\Programs\tavo, the
; user's Start menu and PATH); per machine when run elevated (Program Files,
; every user's Start menu, the system PATH). /CurrentUser and /AllUsers pick
; one; /NoPath leaves PATH alone; /S installs silently. The user's files
; (parameter files, comports.conf, function-key files) live under
; %APPDATA%\tavo, which neither an upgrade nor the uninstaller touches.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
; A file that cannot be replaced (a program still running) stops the
; installation rather than leaving an older program in place.
AllowSkipFiles off
ManifestSupportedOS all

!include LogicLib.nsh
!include FileFunc.nsh
!include StrFunc.nsh
!include WinMessages.nsh
!include MUI2.nsh
!include Sections.nsh
!include "${GENERATED}\entries.nsh"
!include "${GENERATED}\files.nsh"

${StrStr}
${UnStrRep}

!define PRODUCT "tavo"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\tavo"
!define USER_ENVIRONMENT "Environment"
!define MACHINE_ENVIRONMENT "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
!define MARKER "tavo-installation.txt"
; Room an edited PATH must leave in the installer's strings: a value that may
; have been cut short is never written back.
!define PATH_ROOM 16
!define ERROR_NEEDS_ADMIN 740

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright ${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} installer"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"

Var AllUsers   ; 1: per machine
Var PathAdded  ; 1: this installation put its folder on PATH

!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The scope's shell folders ($SMPROGRAMS ...) and registry root (SHCTX).
!macro UseScope
  ${If} $AllUsers == 1
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
!macroend

; Reads PATH of the scope into $0; $1 is "ok", "none" (no PATH yet) or
; "long" (longer than the installer's strings: not to be touched).
!macro PathFunctions un
Function ${un}ReadPath
  ClearErrors
  ${If} $AllUsers == 1
    ReadRegStr $0 HKLM "${MACHINE_ENVIRONMENT}" "Path"
  ${Else}
    ReadRegStr $0 HKCU "${USER_ENVIRONMENT}" "Path"
  ${EndIf}
  StrCpy $1 "ok"
  ${If} ${Errors}
    ; No value, or one too long to be read: told apart by the value's name.
    StrCpy $1 "none"
    StrCpy $2 0
    ${Do}
      ${If} $AllUsers == 1
        EnumRegValue $3 HKLM "${MACHINE_ENVIRONMENT}" $2
      ${Else}
        EnumRegValue $3 HKCU "${USER_ENVIRONMENT}" $2
      ${EndIf}
      ${IfThen} $3 == "" ${|} ${Break} ${|}
      ${If} $3 == "Path"
        StrCpy $1 "long"
        ${Break}
      ${EndIf}
      IntOp $2 $2 + 1
    ${Loop}
    StrCpy $0 ""
  ${Else}
    StrLen $2 $0
    IntOp $2 $2 + ${PATH_ROOM}
    ${IfThen} $2 >= ${NSIS_MAX_STRLEN} ${|} StrCpy $1 "long" ${|}
  ${EndIf}
FunctionEnd

Function ${un}WritePath
  ${If} $AllUsers == 1
    WriteRegExpandStr HKLM "${MACHINE_ENVIRONMENT}" "Path" $0
  ${Else}
    WriteRegExpandStr HKCU "${USER_ENVIRONMENT}" "Path" $0
  ${EndIf}
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
FunctionEnd
!macroend
!insertmacro PathFunctions ""
!insertmacro PathFunctions "un."

; A file of an older installation that cannot be opened for writing belongs
; to a program still running: the installation stops before it changes
; anything.
!macro CheckFileFree path
  ${If} ${FileExists} "${path}"
    ClearErrors
    FileOpen $0 "${path}" a
    ${If} ${Errors}
      MessageBox MB_ICONSTOP "${path} is in use: close the tavo programs and run the installer again." /SD IDOK
      SetErrorLevel 2
      Abort
    ${EndIf}
    FileClose $0
  ${EndIf}
!macroend

Section "tavo and the board programs" SectionMain
  SectionIn RO
  !insertmacro CheckFilesFree
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  ; The folder's marker: the programs keep the user's files under %APPDATA%
  ; while it is here; the uninstaller reads the scope from it.
  Delete "$INSTDIR\${MARKER}"
  FileOpen $0 "$INSTDIR\${MARKER}" w
  FileWrite $0 "; This folder is an installation of ${PRODUCT}: the programs keep their$\r$\n"
  FileWrite $0 "; parameter files, comports.conf and function-key files in %APPDATA%\tavo.$\r$\n"
  FileClose $0
  WriteINIStr "$INSTDIR\${MARKER}" "installation" "version" "${VERSION}"
  WriteINIStr "$INSTDIR\${MARKER}" "installation" "all-users" "$AllUsers"
  WriteINIStr "$INSTDIR\${MARKER}" "installation" "path" "0"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The Start-menu folder, one entry a board (entries.nsh, from deliverables.txt).
  RMDir /r "$SMPROGRAMS\${PRODUCT}"
  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  !insertmacro CreateEntries

  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} ${VERSION}: flash writers"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${ICON_PROGRAM}.exe"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Add the folder to PATH (tavo in a Command Prompt)" SectionPath
  Call ReadPath
  ${If} $1 == "long"
    DetailPrint "PATH is longer than this installer can change safely: left as it is."
    Return
  ${EndIf}
  ${If} $1 == "none"
    StrCpy $0 "$INSTDIR"
  ${Else}
    ${StrStr} $2 ";$0;" ";$INSTDIR;"
    ${If} $2 == ""
      ${If} $0 == ""
        StrCpy $0 "$INSTDIR"
      ${Else}
        StrCpy $0 "$0;$INSTDIR"
      ${EndIf}
    ${EndIf}
  ${EndIf}
  Call WritePath
  WriteINIStr "$INSTDIR\${MARKER}" "installation" "path" "1"
SectionEnd

Function .onInit
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/CurrentUser" $R1
  ${IfNot} ${Errors}
    StrCpy $AllUsers 0
  ${Else}
    UserInfo::GetAccountType
    Pop $R1
    ClearErrors
    ${GetOptions} $R0 "/AllUsers" $R2
    ${If} ${Errors}
      ; Per machine whenever the rights allow it.
      ${If} $R1 == "Admin"
        StrCpy $AllUsers 1
      ${Else}
        StrCpy $AllUsers 0
      ${EndIf}
    ${ElseIf} $R1 == "Admin"
      StrCpy $AllUsers 1
    ${Else}
      MessageBox MB_ICONSTOP "Installing for all users needs administrator rights: run the installer as administrator, or without /AllUsers." /SD IDOK
      SetErrorLevel ${ERROR_NEEDS_ADMIN}
      Quit
    ${EndIf}
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/NoPath" $R1
  ${IfNot} ${Errors}
    !insertmacro UnselectSection ${SectionPath}
  ${EndIf}
  !insertmacro UseScope
  ; /D= chose the folder; otherwise an upgrade goes where the last
  ; installation went.
  ${If} $INSTDIR == ""
    ReadRegStr $INSTDIR SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  ${EndIf}
  ${If} $INSTDIR == ""
    ${If} $AllUsers == 1
      StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT}"
    ${Else}
      StrCpy $INSTDIR "$LOCALAPPDATA\Programs\${PRODUCT}"
    ${EndIf}
  ${EndIf}
FunctionEnd

Function un.onInit
  ReadINIStr $AllUsers "$INSTDIR\${MARKER}" "installation" "all-users"
  ReadINIStr $PathAdded "$INSTDIR\${MARKER}" "installation" "path"
  ${IfThen} $AllUsers != 1 ${|} StrCpy $AllUsers 0 ${|}
  ${If} $AllUsers == 1
    ; Without the rights it was installed with, every removal would fail
    ; while the uninstaller reported success.
    UserInfo::GetAccountType
    Pop $0
    ${If} $0 != "Admin"
      MessageBox MB_ICONSTOP "tavo is installed for all users: run $INSTDIR\uninstall.exe as administrator to remove it." /SD IDOK
      SetErrorLevel ${ERROR_NEEDS_ADMIN}
      Quit
    ${EndIf}
  ${EndIf}
  !insertmacro UseScope
FunctionEnd

Section "Uninstall"
  ${If} $PathAdded == 1
    Call un.ReadPath
    ${If} $1 == "ok"
      ${UnStrRep} $0 ";$0;" ";$INSTDIR;" ";"
      StrCpy $0 $0 "" 1
      StrCpy $0 $0 -1
      Call un.WritePath
    ${Else}
      DetailPrint "PATH is longer than this uninstaller can change safely: $INSTDIR is left on it."
    ${EndIf}
  ${EndIf}

  !insertmacro DeleteEntries
  RMDir "$SMPROGRAMS\${PRODUCT}"

  ; Only what the installer put there (files.nsh): anything else in the
  ; folder stays, and the folder with it.
  !insertmacro DeleteFiles
  Delete "$INSTDIR\${MARKER}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
