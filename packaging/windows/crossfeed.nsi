; The Windows installer: the VST modules and the CLAP plug-in where hosts
; look for them, for every user of the machine, and an uninstaller that
; removes exactly what the installer made. make-installer builds it:
;   makensis /NOCONFIG /WX /DSTAGE=FOLDER /DTEXTS=FILE /DOUTFILE=FILE /DCOPYRIGHT=TEXT crossfeed.nsi
; STAGE holds the zip's files, TEXTS the include installer-describe writes,
; COPYRIGHT the licence's copyright line.
;
; On its command line, besides /S (silent) and /D=FOLDER (where the README,
; the licences and the uninstaller go; last and unquoted):
;   /VST64=FOLDER /VST32=FOLDER  the VST folders, remembered for updates
;   /COMPONENTS=LIST             only these of vst64,vst32,clap,apo, each
;                                where it applies (the default: all of them)

Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include /CHARSET=UTF8 "${TEXTS}"
!include LogicLib.nsh
!include x64.nsh
!include FileFunc.nsh
!include Sections.nsh
!include MUI2.nsh

!define SETTINGS_KEY "Software\${PRODUCT_NAME}"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT_NAME}"
!define APO_KEY "Software\EqualizerAPO"
!define UNINSTALLER "uninstall.exe"

Name "${PRODUCT_NAME} ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT_NAME} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

Var Params
Var Vst64Folder
Var Vst32Folder
Var ClapFolder
Var ApoFolder
Var Folder
Var Path
Var Entry
Var Kind
Var Index
Var Keep
Var Kept
Var Size
Var Bytes
Var Handle
Var Rest
Var Word
Var Char
Var FinishText

; ---- pages ----

!define MUI_WELCOMEPAGE_TEXT "This installs ${PRODUCT_NAME} ${VERSION} by ${VENDOR}.$\r$\n$\r$\n${DESCRIPTION}$\r$\n$\r$\nIts programs: ${PROGRAMS}.$\r$\n$\r$\n$_CLICK"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${STAGE}/LICENSE.txt"
!insertmacro MUI_PAGE_COMPONENTS

!define MUI_DIRECTORYPAGE_TEXT_TOP "The README, the licences and the uninstaller go into this folder. The plug-ins go where hosts look for them: their folders come next."
!insertmacro MUI_PAGE_DIRECTORY

!define MUI_PAGE_HEADER_TEXT "64-bit VST folder"
!define MUI_PAGE_HEADER_SUBTEXT "Where your 64-bit VST hosts look for plug-ins."
!define MUI_DIRECTORYPAGE_TEXT_TOP "The 64-bit crossfeed.dll, ${FOR_WIN64_CROSSFEED_DLL}, goes into this folder. Many hosts search it; if yours uses a folder of its own, choose that. Setup remembers it for updates."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "64-bit VST folder"
!define MUI_DIRECTORYPAGE_VARIABLE $Vst64Folder
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipUnlessVst64
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE CheckVstFolders
!insertmacro MUI_PAGE_DIRECTORY

!define MUI_PAGE_HEADER_TEXT "32-bit VST folder"
!define MUI_PAGE_HEADER_SUBTEXT "Where your 32-bit VST hosts look for plug-ins."
!define MUI_DIRECTORYPAGE_TEXT_TOP "The 32-bit crossfeed.dll, ${FOR_WIN32_CROSSFEED_DLL}, goes into this folder. Many hosts search it; if yours uses a folder of its own, choose that. Setup remembers it for updates."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "32-bit VST folder"
!define MUI_DIRECTORYPAGE_VARIABLE $Vst32Folder
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipUnlessVst32
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE CheckVstFolders
!insertmacro MUI_PAGE_DIRECTORY

!insertmacro MUI_PAGE_INSTFILES

!define MUI_FINISHPAGE_TEXT "$FinishText"
!define MUI_FINISHPAGE_TEXT_LARGE
!define MUI_PAGE_CUSTOMFUNCTION_PRE WriteFinishText
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${VENDOR}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT_NAME} ${VERSION} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "${COPYRIGHT}"

; ---- the record of what was installed ----

; Every file and folder the installer makes is listed, in the order made,
; under SETTINGS_KEY\Files and \Folders (values 1, 2, ...); the uninstaller
; removes those and nothing else. Both use these, hence a macro.
!macro RecordFunctions un
; Adds $Path to the list $Kind unless it is there.
Function ${un}Record
    StrCpy $Index 1
    ${Do}
        ReadRegStr $Entry HKLM "${SETTINGS_KEY}\$Kind" $Index
        ${If} $Entry == ""
            WriteRegStr HKLM "${SETTINGS_KEY}\$Kind" $Index $Path
            ${ExitDo}
        ${EndIf}
        ${IfThen} $Entry == $Path ${|} ${ExitDo} ${|}
        IntOp $Index $Index + 1
    ${Loop}
FunctionEnd

; Deletes the listed files but $Keep. What stays (in use, or $Keep) stays
; listed; $Kept counts those, $Keep aside.
Function ${un}RemoveRecordedFiles
    StrCpy $Kept 0
    Push "|"
    StrCpy $Index 1
    ${Do}
        ReadRegStr $Path HKLM "${SETTINGS_KEY}\Files" $Index
        ${IfThen} $Path == "" ${|} ${ExitDo} ${|}
        ${If} $Path != $Keep
            Delete $Path
            ${If} ${FileExists} $Path
                DetailPrint "In use, so not removed: $Path"
                IntOp $Kept $Kept + 1
            ${EndIf}
        ${EndIf}
        ${IfThen} ${FileExists} $Path ${|} Push $Path ${|}
        IntOp $Index $Index + 1
    ${Loop}
    DeleteRegKey HKLM "${SETTINGS_KEY}\Files"
    StrCpy $Kind Files
    ${Do}
        Pop $Path
        ${IfThen} $Path == "|" ${|} ${ExitDo} ${|}
        Call ${un}Record
    ${Loop}
FunctionEnd

; Removes the listed folders that are empty, last made first; the others
; stay listed, in their order.
Function ${un}RemoveRecordedFolders
    ; A process cannot remove its own working folder.
    SetOutPath $TEMP
    StrCpy $Index 1
    ${Do}
        ReadRegStr $Path HKLM "${SETTINGS_KEY}\Folders" $Index
        ${IfThen} $Path == "" ${|} ${ExitDo} ${|}
        IntOp $Index $Index + 1
    ${Loop}
    Push "|"
    ${DoWhile} $Index > 1
        IntOp $Index $Index - 1
        ReadRegStr $Path HKLM "${SETTINGS_KEY}\Folders" $Index
        RMDir $Path
        ${IfThen} ${FileExists} "$Path\*.*" ${|} Push $Path ${|}
    ${Loop}
    DeleteRegKey HKLM "${SETTINGS_KEY}\Folders"
    StrCpy $Kind Folders
    ${Do}
        Pop $Path
        ${IfThen} $Path == "|" ${|} ${ExitDo} ${|}
        Call ${un}Record
    ${Loop}
FunctionEnd
!macroend
!insertmacro RecordFunctions ""
!insertmacro RecordFunctions "un."

; For every user, and in the 64-bit registry on 64-bit Windows, where Apps
; and Equalizer APO look. Where Windows asks no one for elevation, a user
; without an administrator's rights is told so before anything is done.
!macro MachineWide
    UserInfo::GetAccountType
    Pop $Entry
    ${If} $Entry != "Admin"
        MessageBox MB_OK|MB_ICONSTOP "${PRODUCT_NAME} installs for every user of this computer: that takes an administrator's rights." /SD IDOK
        SetErrorLevel 740 ; ERROR_ELEVATION_REQUIRED
        Quit
    ${EndIf}
    SetShellVarContext all
    ${If} ${RunningX64}
        SetRegView 64
    ${EndIf}
!macroend

Function un.onInit
    !insertmacro MachineWide
FunctionEnd

; Makes $Folder and any missing parent, listing each one made.
Function MakeFolder
    Push "|"
    StrCpy $Path $Folder
    ${DoUntil} ${FileExists} "$Path\*.*"
        Push $Path
        ${GetParent} $Path $Path
        ${IfThen} $Path == "" ${|} ${ExitDo} ${|}
    ${Loop}
    StrCpy $Kind Folders
    ${Do}
        Pop $Path
        ${IfThen} $Path == "|" ${|} ${ExitDo} ${|}
        ClearErrors
        CreateDirectory $Path
        ${If} ${Errors}
            StrCpy $Entry "Setup cannot make the folder $Path."
            Call Fail
        ${EndIf}
        Call Record
    ${Loop}
FunctionEnd

; Stops the installation, saying why ($Entry); a silent one ends with 2.
Function Fail
    MessageBox MB_OK|MB_ICONSTOP "$Entry" /SD IDOK
    DetailPrint "$Entry"
    SetErrorLevel 2
    Abort
FunctionEnd

; Copies one file of the zip, by its path there, into a folder.
!macro InstallFile MEMBER FOLDER NAME
    StrCpy $Folder "${FOLDER}"
    Call MakeFolder
    ClearErrors
    File "/oname=${FOLDER}\${NAME}" "${STAGE}/${MEMBER}"
    ${If} ${Errors}
        StrCpy $Entry "Setup cannot write ${FOLDER}\${NAME}: close the programs that use it and run Setup again."
        Call Fail
    ${EndIf}
    StrCpy $Path "${FOLDER}\${NAME}"
    StrCpy $Kind Files
    Call Record
!macroend

; ---- what it installs ----

; Whatever the last installation made goes first, so an update replaces it
; (and a folder changed since leaves nothing behind in the old one).
Section "-previous and uninstaller"
    Call CheckVstFolders
    StrCpy $Keep ""
    Call RemoveRecordedFiles
    Call RemoveRecordedFolders
    StrCpy $Folder $INSTDIR
    Call MakeFolder
    ClearErrors
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"
    ${If} ${Errors}
        StrCpy $Entry "Setup cannot write $INSTDIR\${UNINSTALLER}."
        Call Fail
    ${EndIf}
    StrCpy $Path "$INSTDIR\${UNINSTALLER}"
    StrCpy $Kind Files
    Call Record
    WriteRegStr HKLM "${UNINSTALL_KEY}" DisplayName "${PRODUCT_NAME}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" DisplayVersion "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" Publisher "${VENDOR}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" DisplayIcon "$INSTDIR\${UNINSTALLER},0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" InstallLocation "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" UninstallString '"$INSTDIR\${UNINSTALLER}"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" QuietUninstallString '"$INSTDIR\${UNINSTALLER}" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" NoModify 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" NoRepair 1
    !insertmacro InstallFile README.txt $INSTDIR README.txt
    !insertmacro InstallFile LICENSE.txt $INSTDIR LICENSE.txt
    !insertmacro InstallFile CLAP-LICENSE.txt $INSTDIR CLAP-LICENSE.txt
SectionEnd

Section "VST plug-in, 64-bit" SecVst64
    !insertmacro InstallFile win64/crossfeed.dll $Vst64Folder crossfeed.dll
SectionEnd

Section "VST plug-in, 32-bit" SecVst32
    !insertmacro InstallFile win32/crossfeed.dll $Vst32Folder crossfeed.dll
SectionEnd

Section "CLAP plug-in" SecClap
    !insertmacro InstallFile win64/crossfeed.clap $ClapFolder crossfeed.clap
SectionEnd

Section "Equalizer APO" SecApo
    !insertmacro InstallFile win64/crossfeed.dll $ApoFolder crossfeed.dll
SectionEnd

Section "-size and folders"
    WriteRegStr HKLM "${SETTINGS_KEY}" Vst64Folder $Vst64Folder
    WriteRegStr HKLM "${SETTINGS_KEY}" Vst32Folder $Vst32Folder
    StrCpy $Size 0
    StrCpy $Index 1
    ${Do}
        ReadRegStr $Path HKLM "${SETTINGS_KEY}\Files" $Index
        ${IfThen} $Path == "" ${|} ${ExitDo} ${|}
        FileOpen $Handle $Path r
        FileSeek $Handle 0 END $Bytes
        FileClose $Handle
        IntOp $Size $Size + $Bytes
        IntOp $Index $Index + 1
    ${Loop}
    IntOp $Size $Size + 1023
    IntOp $Size $Size / 1024
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" EstimatedSize $Size
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${SecVst64} "The 64-bit crossfeed.dll, ${FOR_WIN64_CROSSFEED_DLL}."
    !insertmacro MUI_DESCRIPTION_TEXT ${SecVst32} "The 32-bit crossfeed.dll, ${FOR_WIN32_CROSSFEED_DLL}."
    !insertmacro MUI_DESCRIPTION_TEXT ${SecClap} "crossfeed.clap, ${FOR_WIN64_CROSSFEED_CLAP}, into $ClapFolder."
    !insertmacro MUI_DESCRIPTION_TEXT ${SecApo} "The 64-bit crossfeed.dll also into Equalizer APO's folder $ApoFolder, for all of Windows' sound."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Section "Uninstall"
    StrCpy $Keep "$INSTDIR\${UNINSTALLER}"
    Call un.RemoveRecordedFiles
    ${If} $Kept > 0
        MessageBox MB_OK|MB_ICONSTOP "Files in use stay: close the programs that use ${PRODUCT_NAME} and uninstall again." /SD IDOK
        SetErrorLevel 2
        Abort
    ${EndIf}
    Delete "$INSTDIR\${UNINSTALLER}"
    DeleteRegKey HKLM "${SETTINGS_KEY}\Files"
    Call un.RemoveRecordedFolders
    DeleteRegKey HKLM "${SETTINGS_KEY}"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

; ---- choices ----

; A folder as typed, without a closing backslash (but a drive's own).
!macro TrimFolder VAR
    StrCpy $Char ${VAR} 1 -1
    StrCpy $Rest ${VAR} "" -2
    ${If} $Char == "\"
    ${AndIf} $Rest != ":\"
        StrCpy ${VAR} ${VAR} -1
    ${EndIf}
!macroend

; A VST folder: from the command line, else the one the last installation
; used, else the common one.
!macro ChooseFolder OPTION VAR VALUE DEFAULT
    ClearErrors
    ${GetOptions} $Params "${OPTION}" ${VAR}
    ${If} ${Errors}
    ${OrIf} ${VAR} == ""
        ReadRegStr ${VAR} HKLM "${SETTINGS_KEY}" ${VALUE}
    ${EndIf}
    ${IfThen} ${VAR} == "" ${|} StrCpy ${VAR} "${DEFAULT}" ${|}
    !insertmacro TrimFolder ${VAR}
!macroend

; Not offered here: neither shown nor installed.
!macro Unoffer SECTION
    !insertmacro UnselectSection ${SECTION}
    SectionSetText ${SECTION} ""
!macroend

Function .onInit
    !insertmacro MachineWide
    ${GetParameters} $Params
    ${If} $INSTDIR == ""
        ReadRegStr $INSTDIR HKLM "${UNINSTALL_KEY}" InstallLocation
    ${EndIf}
    ${If} $INSTDIR == ""
        ${If} ${RunningX64}
            StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT_NAME}"
        ${Else}
            StrCpy $INSTDIR "$PROGRAMFILES\${PRODUCT_NAME}"
        ${EndIf}
    ${EndIf}
    !insertmacro ChooseFolder "/VST64=" $Vst64Folder Vst64Folder "$COMMONFILES64\VST2"
    !insertmacro ChooseFolder "/VST32=" $Vst32Folder Vst32Folder "$COMMONFILES32\VST2"
    StrCpy $ClapFolder "$COMMONFILES64\CLAP"
    ReadRegStr $ApoFolder HKLM "${APO_KEY}" InstallPath
    ${If} $ApoFolder != ""
        !insertmacro TrimFolder $ApoFolder
        StrCpy $ApoFolder "$ApoFolder\VSTPlugins"
    ${EndIf}

    ClearErrors
    ${GetOptions} $Params "/COMPONENTS=" $Rest
    ${IfNot} ${Errors}
        Call ChooseComponents
    ${EndIf}
    ; 32-bit Windows runs only the 32-bit module.
    ${IfNot} ${RunningX64}
        !insertmacro Unoffer ${SecVst64}
        !insertmacro Unoffer ${SecClap}
        !insertmacro Unoffer ${SecApo}
    ${EndIf}
    ${If} $ApoFolder == ""
        !insertmacro Unoffer ${SecApo}
    ${EndIf}
FunctionEnd

; /COMPONENTS=vst32,clap: these and no others.
Function ChooseComponents
    !insertmacro UnselectSection ${SecVst64}
    !insertmacro UnselectSection ${SecVst32}
    !insertmacro UnselectSection ${SecClap}
    !insertmacro UnselectSection ${SecApo}
    StrCpy $Rest "$Rest,"
    ${Do}
        StrCpy $Index 0
        ${Do}
            StrCpy $Char $Rest 1 $Index
            ${IfThen} $Char == "," ${|} ${ExitDo} ${|}
            IntOp $Index $Index + 1
        ${Loop}
        StrCpy $Word $Rest $Index
        IntOp $Index $Index + 1
        StrCpy $Rest $Rest "" $Index
        ${Select} $Word
        ${Case} "vst64"
            !insertmacro SelectSection ${SecVst64}
        ${Case} "vst32"
            !insertmacro SelectSection ${SecVst32}
        ${Case} "clap"
            !insertmacro SelectSection ${SecClap}
        ${Case} "apo"
            !insertmacro SelectSection ${SecApo}
        ${Case} ""
        ${CaseElse}
            MessageBox MB_OK|MB_ICONSTOP "Unknown component $\"$Word$\": the components are vst64, vst32, clap and apo." /SD IDOK
            SetErrorLevel 2
            Quit
        ${EndSelect}
    ${LoopUntil} $Rest == ""
FunctionEnd

Function SkipUnlessVst64
    ${IfNot} ${SectionIsSelected} ${SecVst64}
        Abort
    ${EndIf}
FunctionEnd

Function SkipUnlessVst32
    ${IfNot} ${SectionIsSelected} ${SecVst32}
        Abort
    ${EndIf}
FunctionEnd

; A full path: a drive's (C:\...) or a share's (\\server\...).
!macro CheckFullPath SECTION VAR
    StrCpy $Char ${VAR} 1 1
    StrCpy $Rest ${VAR} 2
    ${If} ${SectionIsSelected} ${SECTION}
    ${AndIf} $Char != ":"
    ${AndIf} $Rest != "\\"
        StrCpy $Entry "A VST folder must be a full path, such as C:\VST, not $\"${VAR}$\"."
    ${EndIf}
!macroend

; The VST folders are full paths, and not the same one: both modules are
; crossfeed.dll.
Function CheckVstFolders
    !insertmacro TrimFolder $Vst64Folder
    !insertmacro TrimFolder $Vst32Folder
    StrCpy $Entry ""
    ${If} ${SectionIsSelected} ${SecVst64}
    ${AndIf} ${SectionIsSelected} ${SecVst32}
    ${AndIf} $Vst64Folder == $Vst32Folder
        StrCpy $Entry "The 64-bit and the 32-bit VST modules need folders of their own; both are $Vst64Folder."
    ${EndIf}
    !insertmacro CheckFullPath ${SecVst64} $Vst64Folder
    !insertmacro CheckFullPath ${SecVst32} $Vst32Folder
    ${If} $Entry != ""
        ${If} ${Silent}
            Call Fail
        ${EndIf}
        MessageBox MB_OK|MB_ICONEXCLAMATION "$Entry"
        Abort
    ${EndIf}
FunctionEnd

Function WriteFinishText
    StrCpy $FinishText "${PRODUCT_NAME} ${VERSION} is installed. Let your hosts rescan their plug-ins: the effect appears as $\"${EFFECT_NAME}$\" by ${VENDOR}, with the programs ${PROGRAMS}."
    ${If} ${SectionIsSelected} ${SecApo}
        StrCpy $FinishText "$FinishText$\r$\n$\r$\nFor all of Windows' sound, $ApoFolder\crossfeed.dll:$\r$\n${APO_STEPS_AFTER_COPY}$\r$\n$\r$\n${APO_NOTE}"
    ${EndIf}
FunctionEnd
