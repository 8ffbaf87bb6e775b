; The Windows installer: the program folder of the zip under Program Files, a Start-menu entry, krvctl on the
; user's PATH if asked, and an uninstaller, registered with the system's list of installed programs.
; Built by scripts/windows-package.sh, which writes the two file lists from the payload:
;   makensis -DVERSION=<x.yy> -DINSTALL_FILES=<install-files.nsh> -DUNINSTALL_FILES=<uninstall-files.nsh>
;            -DOUTFILE=<installer.exe> installer.nsi
;
; The user may pick any folder, one that holds files of their own included. So the uninstaller removes only
; what this installer put there: the payload's files by name, then each of its folders only once empty.
; A folder that holds something else and no earlier installation of ours gets a "KRV Device Manager"
; subfolder, in which the program is installed.
;
; Command line: setup.exe [/S] [/AddToPath] [/D=<folder>]    uninstall.exe [/S]
; A silent uninstall removes the firewall rule and keeps the user's settings; an interactive one asks.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!include "x64.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "WinMessages.nsh"

!define PRODUCT "KRV Device Manager"
!define PUBLISHER "Korvane"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KRV Device Manager"
; Where the program keeps its settings (QSettings: organisation "Korvane", application "KRV Device Manager").
!define SETTINGS_PARENT "Software\Korvane"
!define SETTINGS_KEY "Software\Korvane\KRV Device Manager"
!define PROGRAM "krv-device-manager.exe"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
ShowInstDetails show

Page components
Page directory "" "" DirectoryLeave
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; ---- Folders ---------------------------------------------------------------------------------------------

; Whether folder $R9 holds any entry: $R8 is 1 or 0 (0 also when it does not exist).
!macro FOLDER_HAS_ENTRIES un
Function ${un}FolderHasEntries
    Push $0
    Push $1
    StrCpy $R8 0
    ClearErrors
    FindFirst $0 $1 "$R9\*.*"
    ${DoWhile} $1 != ""
        ${If} $1 != "."
        ${AndIf} $1 != ".."
            StrCpy $R8 1
            ${Break}
        ${EndIf}
        FindNext $0 $1
    ${Loop}
    FindClose $0
    Pop $1
    Pop $0
FunctionEnd
!macroend
!insertmacro FOLDER_HAS_ENTRIES ""

; Whether folder $R9 holds an earlier installation of ours (this program and its uninstaller): $R8 is 1 or 0.
Function IsOurInstallation
    StrCpy $R8 0
    ${If} ${FileExists} "$R9\${PROGRAM}"
    ${AndIf} ${FileExists} "$R9\uninstall.exe"
        StrCpy $R8 1
    ${EndIf}
FunctionEnd

; Decides the folder to install into from the chosen $INSTDIR: it stays when empty, missing or an earlier
; installation of ours (an upgrade); else the program goes into a subfolder of its own. $R7 is "same",
; "subfolder", or "refused" when even that subfolder holds something that is not ours.
Function ChooseInstallFolder
    StrCpy $R7 same
    StrCpy $R9 $INSTDIR
    Call FolderHasEntries
    ${If} $R8 == 0
        Return
    ${EndIf}
    Call IsOurInstallation
    ${If} $R8 == 1
        Return
    ${EndIf}
    StrCpy $R9 "$INSTDIR\${PRODUCT}"
    Call FolderHasEntries
    ${If} $R8 == 1
        Call IsOurInstallation
        ${If} $R8 == 0
            StrCpy $R7 refused
            Return
        ${EndIf}
    ${EndIf}
    StrCpy $INSTDIR $R9
    StrCpy $R7 subfolder
FunctionEnd

Function DirectoryLeave
    StrCpy $R6 $INSTDIR
    Call ChooseInstallFolder
    ${If} $R7 == refused
        MessageBox MB_OK|MB_ICONSTOP "The folder $R6 already holds other files, and so does its subfolder \
            $\"${PRODUCT}$\".$\r$\n$\r$\nPlease choose an empty folder or the folder of an earlier installation."
        Abort
    ${ElseIf} $R7 == subfolder
        MessageBox MB_OKCANCEL|MB_ICONINFORMATION "The folder $R6 already holds other files.$\r$\n$\r$\n\
            ${PRODUCT} will be installed in a folder of its own:$\r$\n$INSTDIR" IDOK accepted
        StrCpy $INSTDIR $R6
        Abort
    ${EndIf}
    accepted:
FunctionEnd

; ---- PATH ------------------------------------------------------------------------------------------------

; Reads the user's PATH into $R5. $R4 is 1 when it may be rewritten: read in full, or not set at all. A value
; longer than NSIS can hold reads as an error; writing back what was read would then cut the user's PATH.
!macro READ_USER_PATH un
Function ${un}ReadUserPath
    Push $0
    Push $1
    StrCpy $R4 1
    ClearErrors
    ReadRegStr $R5 HKCU "Environment" "Path"
    ${If} ${Errors}
        ; Missing, or unreadable: tell them apart by looking for the value's name.
        StrCpy $0 0
        ${Do}
            EnumRegValue $1 HKCU "Environment" $0
            ${IfThen} $1 == "" ${|} ${Break} ${|}
            ${If} $1 == "Path"
                StrCpy $R4 0
                ${Break}
            ${EndIf}
            IntOp $0 $0 + 1
        ${Loop}
        StrCpy $R5 ""
    ${EndIf}
    ; A value that filled the whole buffer may have been cut off.
    StrLen $0 $R5
    IntOp $0 $0 + 1
    ${If} $0 >= ${NSIS_MAX_STRLEN}
        StrCpy $R4 0
    ${EndIf}
    Pop $1
    Pop $0
FunctionEnd
!macroend
!insertmacro READ_USER_PATH ""
!insertmacro READ_USER_PATH "un."

; $R5 without the entries that name $INSTDIR (with or without a closing backslash; letter case ignored), into
; $R3; $R2 is 1 when there was one. Every other entry stays as it was, empty ones included.
!macro PATH_WITHOUT_INSTDIR un
Function ${un}PathWithoutInstDir
    Push $0
    Push $1
    Push $2
    Push $3
    StrCpy $R3 ""
    StrCpy $R2 0
    StrCpy $0 $R5 ; what is left to read
    StrCpy $3 0   ; whether $R3 holds an entry yet
    ${DoWhile} $0 != ""
        StrCpy $1 0
        ${Do}
            StrCpy $2 $0 1 $1
            ${IfThen} $2 == "" ${|} ${Break} ${|}
            ${IfThen} $2 == ";" ${|} ${Break} ${|}
            IntOp $1 $1 + 1
        ${Loop}
        StrCpy $2 $0 $1
        IntOp $1 $1 + 1
        StrCpy $0 $0 "" $1
        ${If} $2 == $INSTDIR
        ${OrIf} $2 == "$INSTDIR\"
            StrCpy $R2 1
        ${ElseIf} $3 == 0
            StrCpy $R3 $2
            StrCpy $3 1
        ${Else}
            StrCpy $R3 "$R3;$2"
        ${EndIf}
    ${Loop}
    Pop $3
    Pop $2
    Pop $1
    Pop $0
FunctionEnd
!macroend
!insertmacro PATH_WITHOUT_INSTDIR ""
!insertmacro PATH_WITHOUT_INSTDIR "un."

; ---- Firewall --------------------------------------------------------------------------------------------

; The name the program gives its inbound rule (firewall/Firewall.cpp): the product's, with " (Debug)" or
; " (Release)" when the program's path runs through such a folder. Into $R1.
!macro RULE_NAME un
Function ${un}FirewallRuleName
    Push $0
    Push $1
    Push $2
    StrCpy $R1 "${PRODUCT}"
    StrCpy $0 "$INSTDIR\"
    StrLen $1 $0
    ${ForEach} $2 $1 0 - 1
        StrCpy $R0 $0 7 $2
        ${If} $R0 == "\Debug\"
            StrCpy $R1 "${PRODUCT} (Debug)"
            ${Break}
        ${EndIf}
        StrCpy $R0 $0 9 $2
        ${If} $R0 == "\Release\"
            StrCpy $R1 "${PRODUCT} (Release)"
            ${Break}
        ${EndIf}
    ${Next}
    Pop $2
    Pop $1
    Pop $0
FunctionEnd
!macroend
!insertmacro RULE_NAME "un."

; ---- Install ---------------------------------------------------------------------------------------------

Section "${PRODUCT} and krvctl" SecProgram
    SectionIn RO
    SetRegView 64
    SetShellVarContext all
    ; The directory page has decided already; a silent install (/D=) decides here.
    StrCpy $R6 $INSTDIR
    Call ChooseInstallFolder
    ${If} $R7 == refused
        MessageBox MB_OK|MB_ICONSTOP "The folder $R6 already holds other files, and so does its subfolder \
            $\"${PRODUCT}$\". Nothing was installed." /SD IDOK
        SetErrorLevel 2
        Quit
    ${ElseIf} $R7 == subfolder
        DetailPrint "$R6 holds other files: installing into $INSTDIR"
    ${EndIf}
    !include "${INSTALL_FILES}"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateDirectory "$SMPROGRAMS\${PRODUCT}"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\${PROGRAM}"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\Uninstall ${PRODUCT}.lnk" "$INSTDIR\uninstall.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Off unless chosen on the components page or given as /AddToPath.
Section /o "Add the program folder to my PATH (krvctl from any command prompt)" SecPath
    SetRegView 64
    Call ReadUserPath
    StrLen $0 $R5
    StrLen $1 $INSTDIR
    IntOp $0 $0 + $1
    IntOp $0 $0 + 2 ; the separator and the string's end
    ${If} $R4 == 0
    ${OrIf} $0 > ${NSIS_MAX_STRLEN}
        DetailPrint "Your PATH is too long to change safely: $INSTDIR was not added to it."
        MessageBox MB_OK|MB_ICONEXCLAMATION "Your PATH is too long for this installer to change safely.$\r$\n\
            Add $INSTDIR to it yourself to run krvctl from any command prompt." /SD IDOK
        Return
    ${EndIf}
    Call PathWithoutInstDir
    ${If} $R2 == 1
        DetailPrint "$INSTDIR is on your PATH already."
        Return ; not ours to remove later either
    ${EndIf}
    ${If} $R5 == ""
        StrCpy $R5 $INSTDIR
    ${Else}
        StrCpy $0 $R5 "" -1
        ${If} $0 == ";"
            StrCpy $R5 "$R5$INSTDIR"
        ${Else}
            StrCpy $R5 "$R5;$INSTDIR"
        ${EndIf}
    ${EndIf}
    WriteRegExpandStr HKCU "Environment" "Path" $R5
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "AddedToPath" 1
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
SectionEnd

Function .onInit
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/AddToPath" $1
    ${IfNot} ${Errors}
        SectionSetFlags ${SecPath} ${SF_SELECTED}
    ${EndIf}
FunctionEnd

; ---- Uninstall -------------------------------------------------------------------------------------------

Section "Uninstall"
    SetRegView 64
    SetShellVarContext all

    ; The inbound rule the program created for itself. netsh from the system folder, never one found
    ; elsewhere: the uninstaller runs with administrator rights.
    Call un.FirewallRuleName
    nsExec::ExecToLog '"$SYSDIR\netsh.exe" advfirewall firewall delete rule "name=$R1" dir=in \
        "program=$INSTDIR\${PROGRAM}"'
    Pop $0
    DetailPrint "Firewall rule $\"$R1$\": netsh exit code $0 (1: there was none)"

    ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "AddedToPath"
    ${If} $0 == 1
        Call un.ReadUserPath
        ${If} $R4 == 1
            Call un.PathWithoutInstDir
            ${If} $R2 == 1
                WriteRegExpandStr HKCU "Environment" "Path" $R3
                SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
            ${EndIf}
        ${Else}
            DetailPrint "Your PATH is too long to change safely: remove $INSTDIR from it yourself."
        ${EndIf}
    ${EndIf}

    Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
    Delete "$SMPROGRAMS\${PRODUCT}\Uninstall ${PRODUCT}.lnk"
    RMDir "$SMPROGRAMS\${PRODUCT}"

    !include "${UNINSTALL_FILES}"
    Delete "$INSTDIR\uninstall.exe"
    ; Removed only when empty: whatever else is in it belongs to the user.
    RMDir "$INSTDIR"
    ${If} ${FileExists} "$INSTDIR\*.*"
        DetailPrint "$INSTDIR holds files that were not installed with ${PRODUCT}: it stays."
    ${EndIf}
    DeleteRegKey HKLM "${UNINSTALL_KEY}"

    ; The settings are the user's: a silent uninstall keeps them (an upgrade script, an administrator).
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "Remove your ${PRODUCT} settings as well?" /SD IDNO IDNO keep
        DeleteRegKey HKCU "${SETTINGS_KEY}"
        DeleteRegKey /ifempty HKCU "${SETTINGS_PARENT}"
    keep:
SectionEnd
