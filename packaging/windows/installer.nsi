; The Windows installer: the deploy folder of scripts/deploy-windows.sh, installed for the
; current user without administrator rights by default (or for all users, when chosen on the
; install mode page or with /AllUsers), with Start menu entries for the desktop program, a
; command prompt that finds dvrfetch-cli and the README, and an uninstaller listed in Apps &
; Features. The uninstaller leaves the settings and host list in place unless asked.
;
; Made by scripts/package-windows-installer.sh, which defines:
;   ARCH       x64 or x86
;   VERSION    the program's version (x.y.z)
;   FILES      a generated include that installs the deploy folder's files
;   UNFILES    a generated include that removes them again
;   SIZE_KB    the folder's size, for Apps & Features
;   OUTFILE    the installer to write
;   ICON       the program's .ico (optional)

; The 64-bit installer is a 64-bit program itself: it runs where its programs can (and under a
; 64-bit-only Wine, where the checks run).
!if "${ARCH}" == "x64"
  Target amd64-unicode
!else
  Unicode true
!endif
ManifestDPIAware true
SetCompressor /SOLID lzma

!define PRODUCT "dvrfetch"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"

!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_INSTALLMODE_DEFAULT_CURRENTUSER
!define MULTIUSER_INSTALLMODE_INSTDIR "${PRODUCT}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!if "${ARCH}" == "x64"
  !define MULTIUSER_USE_PROGRAMFILES64
!endif
!include MultiUser.nsh
!include MUI2.nsh
!include LogicLib.nsh
!include x64.nsh
!include FileFunc.nsh

Name "下载专用程序 (dvrfetch ${VERSION})"
OutFile "${OUTFILE}"
BrandingText "dvrfetch ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "dvrfetch"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "dvrfetch installer"
VIAddVersionKey /LANG=0 "LegalCopyright" "dvrfetch"

!ifdef ICON
  !define MUI_ICON "${ICON}"
  !define MUI_UNICON "${ICON}"
!endif
!define MUI_ABORTWARNING
!define MUI_LANGDLL_ALLLANGUAGES
; The language question is asked before any language is chosen: in both. The answer is kept, so
; the uninstaller (and a later install) speaks it without asking again.
!define MUI_LANGDLL_WINDOWTITLE "语言 / Language"
!define MUI_LANGDLL_INFO "请选择安装程序的语言。$\r$\nPlease select the installer's language."
!define MUI_LANGDLL_REGISTRY_ROOT SHCTX
!define MUI_LANGDLL_REGISTRY_KEY "Software\${PRODUCT}"
!define MUI_LANGDLL_REGISTRY_VALUENAME "InstallerLanguage"
!define MUI_FINISHPAGE_RUN "$INSTDIR\dvrfetch.exe"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.md"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED

!insertmacro MUI_PAGE_WELCOME
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "English"

LangString ProgramSection ${LANG_SIMPCHINESE} "下载专用程序"
LangString ProgramSection ${LANG_ENGLISH} "dvrfetch (desktop program and command line)"
LangString ProgramSectionText ${LANG_SIMPCHINESE} "桌面程序、命令行程序 dvrfetch-cli、演示用的模拟录像机和开始菜单项。"
LangString ProgramSectionText ${LANG_ENGLISH} "The desktop program, the command line dvrfetch-cli, the simulated DVR for demo mode, and the Start menu entries."
LangString PathSection ${LANG_SIMPCHINESE} "把 dvrfetch-cli 加入 PATH"
LangString PathSection ${LANG_ENGLISH} "Add dvrfetch-cli to PATH"
LangString PathSectionText ${LANG_SIMPCHINESE} "在任何命令提示符中都能运行 dvrfetch-cli（计划任务用）。"
LangString PathSectionText ${LANG_ENGLISH} "Run dvrfetch-cli from any command prompt (for scheduled backups)."
LangString CommandLineShortcut ${LANG_SIMPCHINESE} "dvrfetch 命令行"
LangString CommandLineShortcut ${LANG_ENGLISH} "dvrfetch command line"
LangString DemoShortcut ${LANG_SIMPCHINESE} "下载专用程序 (演示)"
LangString DemoShortcut ${LANG_ENGLISH} "dvrfetch (demo)"
LangString UninstallSection ${LANG_SIMPCHINESE} "卸载程序"
LangString UninstallSection ${LANG_ENGLISH} "Remove the program"
LangString SettingsSection ${LANG_SIMPCHINESE} "同时删除设置和主机列表"
LangString SettingsSection ${LANG_ENGLISH} "Also remove the settings and the host list"
LangString SettingsSectionText ${LANG_SIMPCHINESE} "删除本用户的 dvrfetch.ini、主机列表和演示文件夹。已下载的录像不受影响。"
LangString SettingsSectionText ${LANG_ENGLISH} "Removes this user's dvrfetch.ini, host list and demo folder. Downloaded recordings are never touched."
LangString WrongWindows ${LANG_SIMPCHINESE} "64 位的 dvrfetch 需要 64 位 Windows。请使用 32 位安装程序。"
LangString ProgramsRunning ${LANG_SIMPCHINESE} "$INSTDIR 中的程序正在运行：$R9$\r$\n请先关闭它们，然后点击“重试”。"
LangString ProgramsRunning ${LANG_ENGLISH} "Programs in $INSTDIR are running: $R9$\r$\nClose them, then choose Retry."
LangString WrongWindows ${LANG_ENGLISH} "The 64-bit dvrfetch needs a 64-bit Windows. Use the 32-bit installer."

Section "!$(ProgramSection)" ProgramSectionId
  SectionIn RO
  ; Files of a running program cannot be replaced: asked before anything is written.
  Call ClosePrograms
  SetOutPath "$INSTDIR"
  !include "${FILES}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The Start menu: the desktop program under its own name, a command prompt that finds
  ; dvrfetch-cli, and the README (opened in Notepad: .md has no program on a plain Windows).
  ; The prompt starts in the home folder of whoever opens it (resolved when it opens, so an
  ; all-users install serves every user): the install folder is nobody's place for files, and
  ; what is written there is lost on uninstall.
  CreateDirectory "$SMPROGRAMS\dvrfetch"
  CreateShortcut "$SMPROGRAMS\dvrfetch\下载专用程序.lnk" "$INSTDIR\dvrfetch.exe" "" "$INSTDIR\dvrfetch.exe" 0
  CreateShortcut "$SMPROGRAMS\dvrfetch\$(CommandLineShortcut).lnk" "$SYSDIR\cmd.exe" \
    '/k "cd /d "%USERPROFILE%" && set "PATH=$INSTDIR;%PATH%" && dvrfetch-cli --version"' "$INSTDIR\dvrfetch-cli.exe" 0
  CreateShortcut "$SMPROGRAMS\dvrfetch\README.lnk" "$WINDIR\notepad.exe" '"$INSTDIR\README.md"'
  ; Demo mode: a simulated DVR inside the program, to try everything without one.
  CreateShortcut "$SMPROGRAMS\dvrfetch\$(DemoShortcut).lnk" "$INSTDIR\dvrfetch.exe" "--demo" "$INSTDIR\dvrfetch.exe" 0

  ; Apps & Features, in the part of the registry of the chosen install mode.
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "下载专用程序 (dvrfetch)"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "dvrfetch"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\dvrfetch.exe,0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

; The PATH entry is optional and off by default: a scheduled task can name the full path.
Section /o "$(PathSection)" PathSectionId
  ${If} $MultiUser.InstallMode == "AllUsers"
    ReadRegStr $0 HKLM "SYSTEM\CurrentControlSet\Control\Session Manager\Environment" "Path"
  ${Else}
    ReadRegStr $0 HKCU "Environment" "Path"
  ${EndIf}
  ; Added once: a second install does not add it again.
  Push "$0;"
  Push "$INSTDIR;"
  Call StrContains
  Pop $1
  ${If} $1 == ""
    ${If} $0 == ""
      StrCpy $0 "$INSTDIR"
    ${Else}
      StrCpy $0 "$0;$INSTDIR"
    ${EndIf}
    ${If} $MultiUser.InstallMode == "AllUsers"
      WriteRegExpandStr HKLM "SYSTEM\CurrentControlSet\Control\Session Manager\Environment" "Path" "$0"
    ${Else}
      WriteRegExpandStr HKCU "Environment" "Path" "$0"
    ${EndIf}
    WriteRegStr SHCTX "Software\${PRODUCT}" "AddedToPath" "$INSTDIR"
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=2000
  ${EndIf}
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${ProgramSectionId} "$(ProgramSectionText)"
  !insertmacro MUI_DESCRIPTION_TEXT ${PathSectionId} "$(PathSectionText)"
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Section "!un.$(UninstallSection)" UninstallSectionId
  SectionIn RO
  ; Only what the installer put there: a folder the user chose may hold other files.
  !include "${UNFILES}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  Delete "$SMPROGRAMS\dvrfetch\下载专用程序.lnk"
  Delete "$SMPROGRAMS\dvrfetch\$(CommandLineShortcut).lnk"
  Delete "$SMPROGRAMS\dvrfetch\README.lnk"
  Delete "$SMPROGRAMS\dvrfetch\$(DemoShortcut).lnk"
  RMDir "$SMPROGRAMS\dvrfetch"

  ReadRegStr $2 SHCTX "Software\${PRODUCT}" "AddedToPath"
  ${If} $2 != ""
    ${If} $MultiUser.InstallMode == "AllUsers"
      ReadRegStr $0 HKLM "SYSTEM\CurrentControlSet\Control\Session Manager\Environment" "Path"
    ${Else}
      ReadRegStr $0 HKCU "Environment" "Path"
    ${EndIf}
    Push $0
    Push $2
    Call un.RemoveFromList
    Pop $0
    ${If} $MultiUser.InstallMode == "AllUsers"
      WriteRegExpandStr HKLM "SYSTEM\CurrentControlSet\Control\Session Manager\Environment" "Path" "$0"
    ${Else}
      WriteRegExpandStr HKCU "Environment" "Path" "$0"
    ${EndIf}
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=2000
  ${EndIf}
  DeleteRegKey SHCTX "Software\${PRODUCT}"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd

; Off by default, and so in a silent uninstall: settings and the host list outlive the program.
; They are the settings of the user who uninstalls: an all-users uninstall works in the
; all-users folders (ProgramData), where no settings are, so the user's own folders are chosen
; for these lines and the install mode's put back after them.
Section /o "un.$(SettingsSection)" SettingsSectionId
  SetShellVarContext current
  Delete "$APPDATA\dvrfetch\dvrfetch.ini"
  RMDir /r "$APPDATA\dvrfetch\dvrfetch"
  RMDir "$APPDATA\dvrfetch"
  RMDir /r "$LOCALAPPDATA\dvrfetch"
  ${If} $MultiUser.InstallMode == "AllUsers"
    SetShellVarContext all
  ${EndIf}
  ; A host list earlier versions of dvrfetch-cli wrote into the folder it was started in: the
  ; command prompt's shortcut started it in the install folder.
  Delete "$INSTDIR\IPAddress.dat"
  RMDir "$INSTDIR"
SectionEnd

!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SettingsSectionId} "$(SettingsSectionText)"
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END

Function .onInit
  !if "${ARCH}" == "x64"
    ${IfNot} ${RunningX64}
      MessageBox MB_ICONSTOP "$(WrongWindows)" /SD IDOK
      Abort
    ${EndIf}
    SetRegView 64
  !endif
  !insertmacro MULTIUSER_INIT
  !insertmacro MUI_LANGDLL_DISPLAY
FunctionEnd

Function un.onInit
  !if "${ARCH}" == "x64"
    SetRegView 64
  !endif
  !insertmacro MULTIUSER_UNINIT
  !insertmacro MUI_UNGETLANGUAGE
  ; /RemoveSettings ticks "also remove the settings and the host list", for a silent uninstall.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/RemoveSettings" $1
  ${IfNot} ${Errors}
    SectionSetFlags ${SettingsSectionId} ${SF_SELECTED}
  ${EndIf}
  ; A running program's files cannot be removed: the uninstaller would take the entries away and
  ; leave the program behind with nothing to remove it. Asked before anything is touched.
  Call un.ClosePrograms
FunctionEnd

; The programs of the install folder that run now, in $R9 ("dvrfetch.exe, dvrsim.exe"; empty
; when none does). Windows refuses to open a running program's file for writing, which tells
; them apart without a process list (and whoever runs them: another user's count too).
!macro RunningPrograms UN
Function ${UN}RunningPrograms
  StrCpy $R9 ""
  ${ForEach} $R8 0 2 + 1
    ${If} $R8 == 0
      StrCpy $R7 "dvrfetch.exe"
    ${ElseIf} $R8 == 1
      StrCpy $R7 "dvrfetch-cli.exe"
    ${Else}
      StrCpy $R7 "dvrsim.exe"
    ${EndIf}
    ${If} ${FileExists} "$INSTDIR\$R7"
      ClearErrors
      FileOpen $R6 "$INSTDIR\$R7" a
      ${If} ${Errors}
        ${If} $R9 == ""
          StrCpy $R9 "$R7"
        ${Else}
          StrCpy $R9 "$R9, $R7"
        ${EndIf}
      ${Else}
        FileClose $R6
      ${EndIf}
    ${EndIf}
  ${Next}
FunctionEnd

; Asks until the running programs are closed; "Cancel" ends the installer or uninstaller with
; nothing changed. A silent run cannot ask: it ends at once with exit code 2.
Function ${UN}ClosePrograms
  ${Do}
    Call ${UN}RunningPrograms
    ${If} $R9 == ""
      Return
    ${EndIf}
    ${If} ${Silent}
      SetErrorLevel 2
      Quit
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(ProgramsRunning)" IDRETRY +3
    SetErrorLevel 2
    Quit
  ${Loop}
FunctionEnd
!macroend
!insertmacro RunningPrograms ""
!insertmacro RunningPrograms "un."

; StrContains: pushes "" when the second text (top of the stack) is not inside the first, else it.
Function StrContains
  Exch $R1 ; needle
  Exch
  Exch $R0 ; haystack
  Push $R2
  Push $R3
  Push $R4
  StrLen $R3 $R1
  StrCpy $R4 0
  loop:
    StrCpy $R2 $R0 $R3 $R4
    StrCmp $R2 $R1 found
    StrCmp $R2 "" notfound
    IntOp $R4 $R4 + 1
    Goto loop
  found:
    StrCpy $R0 $R1
    Goto done
  notfound:
    StrCpy $R0 ""
  done:
  Pop $R4
  Pop $R3
  Pop $R2
  Pop $R1
  Exch $R0
FunctionEnd

; un.RemoveFromList: the first text (a ;-separated list) without the entries equal to the second.
Function un.RemoveFromList
  Exch $R1 ; entry to remove
  Exch
  Exch $R0 ; list
  Push $R2
  Push $R3
  Push $R4
  StrCpy $R2 "" ; result
  next_entry:
    StrCmp $R0 "" finished
    StrCpy $R4 0
    find_separator:
      StrCpy $R3 $R0 1 $R4
      StrCmp $R3 ";" take_entry
      StrCmp $R3 "" take_entry
      IntOp $R4 $R4 + 1
      Goto find_separator
    take_entry:
      StrCpy $R3 $R0 $R4
      IntOp $R4 $R4 + 1
      StrCpy $R0 $R0 "" $R4
      StrCmp $R3 $R1 next_entry
      StrCmp $R3 "" next_entry
      StrCmp $R2 "" 0 +3
        StrCpy $R2 $R3
        Goto next_entry
      StrCpy $R2 "$R2;$R3"
      Goto next_entry
  finished:
  StrCpy $R0 $R2
  Pop $R4
  Pop $R3
  Pop $R2
  Pop $R1
  Exch $R0
FunctionEnd
