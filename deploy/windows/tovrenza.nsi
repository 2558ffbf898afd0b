; The Windows installer, made by scripts/windows with Debian's makensis:
;   makensis -INPUTCHARSET UTF8 -DVERSION=1.2.0 -DSTAGE=<folder> -DOUTFILE=<setup.exe> tovrenza.nsi
; STAGE holds what the zip holds: tovrenza.exe (the window), tovrenza.com
; (the administrator's commands), upload.ini.example and README.zh_CN.txt.
; Installs them into Program Files for every user of the desk, with the
; Start-menu entry 专利信息上传 and an uninstaller in Apps & features. Each
; user's settings (%APPDATA%\tovrenza), records and log (%LOCALAPPDATA%\tovrenza)
; are theirs: the uninstaller leaves them alone. /S installs and uninstalls
; silently, for administrators who deploy to many desks.
; A 64-bit installer, as the programs are: it writes the 64-bit Program
; Files and registry, and cannot start on a 32-bit Windows at all.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "MUI2.nsh"

!define PRODUCT "专利信息上传"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tovrenza"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Tovrenza"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Tovrenza ${VERSION}"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

Section
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "${STAGE}\tovrenza.exe"
  File "${STAGE}\tovrenza.com"
  File "${STAGE}\upload.ini.example"
  File "${STAGE}\README.zh_CN.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\tovrenza.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tovrenza.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Only what the installer put there.
Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\tovrenza.exe"
  Delete "$INSTDIR\tovrenza.com"
  Delete "$INSTDIR\upload.ini.example"
  Delete "$INSTDIR\README.zh_CN.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
