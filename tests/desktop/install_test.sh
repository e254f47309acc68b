#!/bin/sh
# make install puts crossfeed-desktop, its manual page and its systemd user
# unit in place, the unit naming the installed command and enabled for no
# one; make uninstall takes them away again.
#   install_test.sh SOURCE-DIR CROSSFEED-DESKTOP MANUAL-PAGE
# A command built for another processor runs under $CROSSFEED_EMULATOR.
set -eu
source=$1 desktop=$2 manual=$3
emulator=${CROSSFEED_EMULATOR:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
fail() { echo "desktop install test: $*" >&2; exit 1; }

# What the rest of an install needs, stood in for: this test is about the desktop's part.
for file in renderer module manual; do echo "$file" > "$work/$file"; done
chmod +x "$work/renderer"
mkdir -p "$work/dist/linux-x86_64"
cp "$desktop" "$work/dist/linux-x86_64/crossfeed-desktop"
cp "$manual" "$work/dist/linux-x86_64/crossfeed-desktop.1"
dest=$work/dest
make -s -C "$source" -f mk/install.mk install DESTDIR="$dest" PREFIX=/opt/cf DIST="$work/dist" \
    RENDERER="$work/renderer" MODULE="$work/module" MANUAL="$work/manual" >"$work/log" ||
    fail "install failed: $(cat "$work/log")"
root=$dest/opt/cf
[ -x "$root/bin/crossfeed-desktop" ] || fail "the command is not installed"
[ -f "$root/share/man/man1/crossfeed-desktop.1" ] || fail "the manual page is not installed"
unit=$root/lib/systemd/user/crossfeed-desktop.service
grep -qx "ExecStart=/opt/cf/bin/crossfeed-desktop run" "$unit" || fail "the unit does not start the installed command"
grep -qx "WantedBy=default.target" "$unit" || fail "the unit cannot be enabled for the session"
# Enabled for no one: nothing in a .wants folder, nothing under etc.
[ -z "$(cd "$dest" && find . -path '*.wants*' -o -path './etc*')" ] || fail "installing enabled something"
version=$(timeout 30 $emulator "$root/bin/crossfeed-desktop" --version) || fail "the installed command failed"
grep -q "^\.TH CROSSFEED-DESKTOP 1 .* \"crossfeed ${version#crossfeed-desktop }\" " \
    "$root/share/man/man1/crossfeed-desktop.1" || fail "the manual page is not of $version"
! command -v man >/dev/null || man -l "$root/share/man/man1/crossfeed-desktop.1" 2>"$work/man" |
    grep -q "crossfeed-desktop on" || fail "the manual page does not format"
[ ! -s "$work/man" ] || fail "the manual page has errors: $(cat "$work/man")"

make -s -C "$source" -f mk/install.mk uninstall DESTDIR="$dest" PREFIX=/opt/cf >"$work/log" ||
    fail "uninstall failed: $(cat "$work/log")"
left=$(cd "$dest" && find . -type f)
[ -z "$left" ] || fail "left after uninstall: $left"
echo "desktop install test passed: $version"
