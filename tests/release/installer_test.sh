#!/bin/bash
# The Windows installer as administrators and listeners run it, in wine
# prefixes of the test's own: a silent install puts exactly the promised
# files where promised, each the zip's own bytes, and the project's host
# computes the cross-target digest from the installed modules; Apps lists
# it; the silent uninstall Apps runs removes everything it made and nothing
# else; an update over an older build replaces that build's files, in the
# folders it remembered; a 32-bit-only choice, Equalizer APO's folder (a
# faked registry key) and 32-bit Windows get what they should.
#   installer_test.sh RELEASE-DIR BUILD-DIR
set -uo pipefail
release=$(cd "$1" && pwd) build=$(cd "$2" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
version=$(cat "$build/linux-x86_64/VERSION")
setup=$release/crossfeed-$version-windows-setup.exe
texts=$build/linux-x86_64/installer/crossfeed.nsh
work=$(mktemp -d)
cleanup() {
    local prefix
    for prefix in "$work"/wine*; do
        [ -d "$prefix" ] && WINEPREFIX=$prefix /usr/lib/wine/wineserver64 -k 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
passed=0 failed=0 skipped=0
check() {  # NAME COMMAND...: passes when the command does, with its time
    local name=$1 start
    start=$(date +%s)
    shift
    if "$@" > "$work/out" 2>&1; then
        echo "PASS: $name ($(( $(date +%s) - start )) s)"
        passed=$((passed + 1))
    else
        echo "FAIL: $name" >&2
        sed 's/^/    /' "$work/out" >&2
        failed=$((failed + 1))
    fi
}
skip() { echo "SKIP: $1: $2"; skipped=$((skipped + 1)); }

defined() { sed -n "s/^!define $1 \"\(.*\)\"\$/\1/p" "$texts"; }
product=$(defined PRODUCT_NAME) vendor=$(defined VENDOR)
uninstall_key="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$product"
settings_key="HKLM\\Software\\$product"

mkdir -p "$work/zip"
unzip -q "$release/crossfeed-$version-windows.zip" -d "$work/zip"

# ---- in a prefix ----------------------------------------------------------
emulated=no
"$source_dir/scripts/enable-i386" --query && emulated=yes
win() { "$source_dir/scripts/wine-run" "$@"; }
use_prefix() {  # FOLDER 64|32: later steps run in this prefix, of this Windows
    export WINEPREFIX=$1
    windows_bits=$2
    if [ "$2" = 32 ]; then export WINEARCH=win32; else unset WINEARCH; fi
    drive_c=$WINEPREFIX/drive_c
    # wine-run keeps a prefix of its own for emulated 32-bit programs.
    [ $emulated = yes ] && drive_c=$WINEPREFIX-i386-emulated/drive_c
}
unix_path() {  # C:\A\B: its file in the prefix
    local path=${1#[Cc]:\\}
    printf '%s/%s\n' "$drive_c" "${path//\\//}"
}
# Everything on C: but Windows' own folder and the users' temporary files
# (where the uninstaller runs a copy of itself, which Windows deletes at the
# next start, as NSIS arranges).
listing() { (cd "$drive_c" && find . -path ./windows -prune -o -path './users/*/Temp' -prune -o -print) | LC_ALL=C sort; }
entry_value() { tr -d '\r' < "$work/entry" | sed -n "s/^ *$1  *REG_[A-Z_]*  *//p"; }

# A list of installed files: Windows path, tab, the zip's member ("-" for
# the uninstaller).
installed_list() {  # PROGRAM-FOLDER VST64-FOLDER VST32-FOLDER CLAP-FOLDER [APO-FOLDER]; "" for none
    printf '%s\t%s\n' "$1\\uninstall.exe" - "$1\\README.txt" README.txt "$1\\LICENSE.txt" LICENSE.txt \
        "$1\\CLAP-LICENSE.txt" CLAP-LICENSE.txt
    [ -z "$2" ] || printf '%s\t%s\n' "$2\\crossfeed.dll" win64/crossfeed.dll
    [ -z "$3" ] || printf '%s\t%s\n' "$3\\crossfeed.dll" win32/crossfeed.dll
    [ -z "$4" ] || printf '%s\t%s\n' "$4\\crossfeed.clap" win64/crossfeed.clap
    [ -z "${5:-}" ] || printf '%s\t%s\n' "$5\\crossfeed.dll" win64/crossfeed.dll
}
# C: holds what it held before and exactly the listed files (and their
# folders), each with its member's bytes.
installed_exactly() {  # LIST REFERENCE-FOLDER
    local path member folder
    {
        cat "$work/baseline"
        while IFS=$'\t' read -r path member; do
            folder=./${path#[Cc]:\\}
            folder=${folder//\\//}
            while [ "$folder" != . ]; do echo "$folder"; folder=$(dirname "$folder"); done
        done < "$1"
    } | LC_ALL=C sort -u > "$work/expected"
    listing | diff -u "$work/expected" - || return 1
    while IFS=$'\t' read -r path member; do
        [ "$member" = - ] || cmp "$2/$member" "$(unix_path "$path")" || return 1
    done < "$1"
}
# Apps' entry names the product, version and publisher, the folder and both
# uninstall commands, and the installed files' size in KB, rounded up.
uninstall_entry() {  # PROGRAM-FOLDER VERSION LIST
    local bytes=0 path member
    win "$windows_bits" reg query "$uninstall_key" > "$work/entry" || return 1
    cat "$work/entry"
    while IFS=$'\t' read -r path member; do
        bytes=$((bytes + $(stat -c %s "$(unix_path "$path")")))
    done < "$3"
    [ "$(entry_value DisplayName)" = "$product" ] && [ "$(entry_value DisplayVersion)" = "$2" ] &&
        [ "$(entry_value Publisher)" = "$vendor" ] && [ "$(entry_value InstallLocation)" = "$1" ] &&
        [ "$(entry_value UninstallString)" = "\"$1\\uninstall.exe\"" ] &&
        [ "$(entry_value QuietUninstallString)" = "\"$1\\uninstall.exe\" /S" ] &&
        [ $(( $(entry_value EstimatedSize) )) -eq $(( (bytes + 1023) / 1024 )) ]
}
# Runs the uninstall command Apps runs silently and waits for it: the
# uninstaller hands over to a copy of itself and returns, and the copy
# removes the entry last. Then C: is as before and the registry forgets it.
quiet_uninstall() {
    local command program deadline=$(( $(date +%s) + 120 ))
    win "$windows_bits" reg query "$uninstall_key" /v QuietUninstallString > "$work/entry" || return 1
    command=$(entry_value QuietUninstallString)
    program=${command#\"}
    program=${program%%\"*}
    # shellcheck disable=SC2086 # the command's own arguments
    win 32 "$(unix_path "$program")" ${command##*\"} || return 1
    while win "$windows_bits" reg query "$uninstall_key" > /dev/null 2>&1; do
        [ "$(date +%s)" -lt $deadline ] || { echo "the uninstall entry is still there after 120 s"; return 1; }
        sleep 0.5
    done
    listing | diff -u "$work/baseline" - || return 1
    ! win "$windows_bits" reg query "$settings_key" > /dev/null 2>&1 || { echo "$settings_key is still there"; return 1; }
}
# The digest program, from a folder of its own, loads crossfeed.dll from its
# working folder, as Windows searches: here, the installed one.
digest_in() {  # BITS WINDOWS-FOLDER
    mkdir -p "$work/digest$1"
    cp "$build/win$1/bin/cross_target_digest.exe" "$work/digest$1/"
    (cd "$(unix_path "$2")" && win "$1" "$work/digest$1/cross_target_digest.exe")
}
install_fails() {  # ARGUMENTS...: the silent install ends with 2 and changes nothing
    win 32 "$setup" /S "$@"
    local status=$?
    [ $status -eq 2 ] || { echo "exit status $status"; return 1; }
    listing | diff -u "$work/baseline" -
}

programs="C:\\Program Files\\$product"
vst64='C:\Program Files\Common Files\VST2'
vst32='C:\Program Files (x86)\Common Files\VST2'
clap='C:\Program Files\Common Files\CLAP'

# ---- 64-bit Windows ---------------------------------------------------------
use_prefix "$work/wine64" 64
check "wine makes a fresh 64-bit prefix" win 64 cmd /c ver
# A CLAP folder with another plug-in in it: neither is the installer's.
mkdir -p "$(unix_path "$clap")"
echo "another plug-in" > "$(unix_path "$clap")/other.clap"
listing > "$work/baseline"

installed_list "$programs" "$vst64" "$vst32" "$clap" > "$work/all"
check "silent install (/S)" win 32 "$setup" /S
check "silent install: exactly the promised files, each the zip's bytes" installed_exactly "$work/all" "$work/zip"
check "installed 64-bit module: the project's host computes the cross-target digest" digest_in 64 "$vst64"
check "installed 32-bit module: the project's host computes the cross-target digest" digest_in 32 "$vst32"
check "Apps' uninstall entry (wine reg query): name, version, publisher, size, commands, folder" \
    uninstall_entry "$programs" "$version" "$work/all"
check "silent uninstall: removes all it made, keeps the folder and the file it did not make" quiet_uninstall

check "an unknown component: the silent install fails (2) and installs nothing" install_fails /COMPONENTS=vst64,midi
check "both VST modules into one folder: the silent install fails (2) and installs nothing" \
    install_fails '/VST64=C:\VST' "/VST32=C:\\VST\\"
check "a VST folder that is no full path: the silent install fails (2) and installs nothing" \
    install_fails /VST64=VST
installed_list 'C:\Crossfeed32' "" "$vst32" "" > "$work/vst32"
check "/COMPONENTS=vst32 /D=C:\\Crossfeed32: the 32-bit module and the documents only" \
    win 32 "$setup" /S /COMPONENTS=vst32 '/D=C:\Crossfeed32'
check "32-bit only: exactly those files, each the zip's bytes" installed_exactly "$work/vst32" "$work/zip"
check "32-bit only: Apps' entry names C:\\Crossfeed32" uninstall_entry 'C:\Crossfeed32' "$version" "$work/vst32"
check "32-bit only: silent uninstall leaves C: as it was" quiet_uninstall

# An older build: the same installer at version 0.9.0 with other bytes in
# every file, installed into VST folders of the listener's choosing.
older_build() {
    mkdir -p "$work/older"
    unzip -q "$release/crossfeed-$version-windows.zip" -d "$work/older" || return 1
    find "$work/older" -type f -exec sh -c 'echo "older build" >> "$1"' sh {} \;
    (cd "$work/older" && zip -q -r "$work/older.zip" .) || return 1
    sed -e 's/^!define VERSION ".*"/!define VERSION "0.9.0"/' \
        -e 's/^!define VERSION_QUAD ".*"/!define VERSION_QUAD "0.9.0.0"/' "$texts" > "$work/older.nsh"
    SOURCE_DATE_EPOCH=0 "$source_dir/packaging/windows/make-installer" "$work/older.zip" "$work/older.nsh" \
        "$work/crossfeed-0.9.0-windows-setup.exe"
}
check "an older build (0.9.0) of the installer" older_build
installed_list "$programs" 'C:\Hosts\VST64' 'C:\Hosts\VST32' "$clap" > "$work/older-list"
check "older build: installed into /VST64=C:\\Hosts\\VST64 /VST32=C:\\Hosts\\VST32" \
    win 32 "$work/crossfeed-0.9.0-windows-setup.exe" /S '/VST64=C:\Hosts\VST64' '/VST32=C:\Hosts\VST32'
check "older build: exactly its files" installed_exactly "$work/older-list" "$work/older"
# The update keeps the remembered 64-bit folder and moves the 32-bit one.
installed_list "$programs" 'C:\Hosts\VST64' 'C:\Hosts\x86' "$clap" > "$work/updated"
check "update over it, /VST32=C:\\Hosts\\x86" win 32 "$setup" /S '/VST32=C:\Hosts\x86'
check "update: this build's bytes in the remembered VST folder and the new one, nothing left in the old" \
    installed_exactly "$work/updated" "$work/zip"
check "update: Apps' entry names this version" uninstall_entry "$programs" "$version" "$work/updated"
check "update: silent uninstall leaves C: as it was" quiet_uninstall

# Equalizer APO, as its installer leaves the registry and its folder.
apo='C:\Program Files\EqualizerAPO'
fake_apo() {
    win 64 reg add 'HKLM\Software\EqualizerAPO' /v InstallPath /t REG_SZ /d "$apo" /f || return 1
    mkdir -p "$(unix_path "$apo")/config" && echo "Preamp: 0 dB" > "$(unix_path "$apo")/config/config.txt"
}
check "a faked Equalizer APO (its InstallPath in the registry)" fake_apo
listing > "$work/baseline"
installed_list "$programs" "$vst64" "$vst32" "$clap" "$apo\\VSTPlugins" > "$work/apo"
check "with Equalizer APO: silent install" win 32 "$setup" /S
check "with Equalizer APO: the 64-bit module in its VSTPlugins folder too" installed_exactly "$work/apo" "$work/zip"
check "with Equalizer APO: silent uninstall keeps Equalizer APO's own files" quiet_uninstall

# ---- 32-bit Windows ---------------------------------------------------------
if [ $emulated = yes ]; then
    skip "32-bit Windows: only the 32-bit module" "32-bit programs run only through qemu here, too slowly for a prefix"
else
    use_prefix "$work/wine32" 32
    check "wine makes a fresh 32-bit Windows prefix" win 32 cmd /c ver
    listing > "$work/baseline"
    # 32-bit Windows' Common Files, where 64-bit Windows has the 64-bit one.
    installed_list "$programs" "" "$vst64" "" > "$work/windows32"
    check "32-bit Windows: silent install" win 32 "$setup" /S
    check "32-bit Windows: only the 32-bit module, in the VST2 folder of Common Files" \
        installed_exactly "$work/windows32" "$work/zip"
    check "32-bit Windows: Apps' entry" uninstall_entry "$programs" "$version" "$work/windows32"
    check "32-bit Windows: silent uninstall leaves C: as it was" quiet_uninstall
fi

echo "installer: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
