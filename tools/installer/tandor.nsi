; Windows installer of the plug-in: the VST3 bundle into the 64-bit Common
; Files VST3 folder, the CLAP folder (module and skin) into the Common Files
; CLAP folder, the factory presets into the shared VST3 preset folder,
; an uninstaller with its Add/Remove Programs entry. Needs administrator
; rights; /S installs and uninstalls silently; a second install over the first
; replaces it in place. The uninstaller removes what the installer put there
; and nothing else: presets of the user's own stay.
;
; Compiled by make_installer.sh, which defines VERSION, BUNDLE (the built
; bundle folder), CLAP_FOLDER (the built CLAP folder), PRESETS (the generated
; presets.nsh) and OUT_FILE.

; The plug-in runs on 64-bit Windows only, and so does this installer: a
; 64-bit stub (which Wine without 32-bit support runs too). The init below
; still asks for the 64-bit file and registry views, so the script stays right
; if built with the 32-bit stub.
Target amd64-unicode
Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestSupportedOS all

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "x64.nsh"
!include "FileFunc.nsh"

!define PRODUCT "NOLK Tandor"
!define PUBLISHER "NOLK"
!define BUNDLE_NAME "NOLK Tandor.vst3"
!define CLAP_NAME "NOLK Tandor"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\NOLK Tandor"
!define PRODUCT_KEY "Software\NOLK\NOLK Tandor"
!define PRESET_FOLDER "$APPDATA\VST3 Presets\NOLK\NOLK Tandor"
!define UNINSTALLER "Uninstall NOLK Tandor.exe"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUT_FILE}"
InstallDir "$PROGRAMFILES64\NOLK\NOLK Tandor"
BrandingText "${PUBLISHER} ${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} VST3 and CLAP plug-in installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "This installs the ${PRODUCT} ${VERSION} VST3 and CLAP plug-ins for 64-bit hosts into $\r$\n$\r$\n    Program Files\Common Files\VST3$\r$\n    Program Files\Common Files\CLAP$\r$\n$\r$\nand the factory presets into the shared VST3 preset folder, where hosts find them.$\r$\n$\r$\nAdministrator rights are needed: these folders are shared by every user of this computer."
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; 64-bit Windows only, the 64-bit view of files and registry from this 32-bit
; program, all users' folders, administrator rights.
!macro TANDOR_INIT
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "${PRODUCT} is a 64-bit plug-in and needs 64-bit Windows." /SD IDOK
    SetErrorLevel 1
    Quit
  ${EndIf}
  SetRegView 64
  ${DisableX64FSRedirection}
  SetShellVarContext all
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 != "admin"
    MessageBox MB_ICONSTOP "Administrator rights are needed: ${PRODUCT} goes into folders that every user of this computer shares. Run this program as an administrator." /SD IDOK
    SetErrorLevel 740
    Quit
  ${EndIf}
!macroend

Function .onInit
  !insertmacro TANDOR_INIT
FunctionEnd

Function un.onInit
  !insertmacro TANDOR_INIT
FunctionEnd

Section "Install"
  ; An earlier version's bundle goes first, so no file of it outlives the upgrade.
  RMDir /r "$COMMONFILES64\VST3\${BUNDLE_NAME}"
  SetOutPath "$COMMONFILES64\VST3\${BUNDLE_NAME}"
  File /r "${BUNDLE}/*"
  RMDir /r "$COMMONFILES64\CLAP\${CLAP_NAME}"
  SetOutPath "$COMMONFILES64\CLAP\${CLAP_NAME}"
  File /r "${CLAP_FOLDER}/*"
  SetOutPath "${PRESET_FOLDER}"
  !insertmacro TANDOR_INSTALL_PRESETS

  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  WriteRegStr HKLM "${PRODUCT_KEY}" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${PRODUCT_KEY}" "Version" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${UNINSTALLER},0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$COMMONFILES64\VST3\${BUNDLE_NAME}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$COMMONFILES64\VST3\${BUNDLE_NAME}" "/S=0K" $0 $1 $2
  ${GetSize} "$COMMONFILES64\CLAP\${CLAP_NAME}" "/S=0K" $5 $1 $2
  IntOp $0 $0 + $5
  ${GetSize} "${PRESET_FOLDER}" "/S=0K" $3 $1 $2
  ${GetSize} "$INSTDIR" "/S=0K" $4 $1 $2
  IntOp $0 $0 + $3
  IntOp $0 $0 + $4
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  RMDir /r "$COMMONFILES64\VST3\${BUNDLE_NAME}"
  RMDir /r "$COMMONFILES64\CLAP\${CLAP_NAME}"
  !insertmacro TANDOR_UNINSTALL_PRESETS
  ; Folders only when nothing else is left in them.
  RMDir "$COMMONFILES64\VST3"
  RMDir "$COMMONFILES64\CLAP"
  RMDir "${PRESET_FOLDER}"
  RMDir "$APPDATA\VST3 Presets\NOLK"
  RMDir "$APPDATA\VST3 Presets"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  RMDir "$PROGRAMFILES64\NOLK"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "${PRODUCT_KEY}"
  DeleteRegKey /ifempty HKLM "Software\NOLK"
SectionEnd
