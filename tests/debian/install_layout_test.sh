#!/bin/sh
# cmake --install puts each Linux file where its hosts look, under any
# prefix, never in a multiarch folder, and nothing else; make install puts
# every file the list places, and make uninstall leaves the folders as they
# were before:
#   install_layout_test.sh BUILD-TREE SOURCE-DIR
set -eu
tree=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
fail() { echo "install layout: $*" >&2; exit 1; }

for prefix in /usr /opt/crossfeed; do
    DESTDIR=$work/root cmake --install "$tree" --prefix "$prefix" > "$work/log" || { cat "$work/log"; fail "install failed"; }
    (cd "$work/root$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) > "$work/files"
    LC_ALL=C sort > "$work/expected" <<LIST
bin/crossfeed-desktop
bin/crossfeed-render
lib/clap/crossfeed.clap
lib/ladspa/crossfeed.so
lib/lv2/crossfeed.lv2/crossfeed.so
lib/lv2/crossfeed.lv2/crossfeed.ttl
lib/lv2/crossfeed.lv2/manifest.ttl
lib/lv2/crossfeed.lv2/presets.ttl
lib/lxvst/crossfeed.so
lib/systemd/user/crossfeed-desktop.service
share/doc/crossfeed/examples/crossfeed-headphones-sink.conf
share/doc/crossfeed/examples/crossfeed-sink.conf
share/doc/crossfeed/examples/crossfeed.asoundrc
share/man/man1/crossfeed-desktop.1
share/man/man1/crossfeed-render.1
LIST
    diff -u "$work/expected" "$work/files" || fail "under $prefix: not the files expected"
    grep -q "\"$prefix/lib/ladspa\"" "$work/root$prefix/share/doc/crossfeed/examples/crossfeed.asoundrc" ||
        fail "under $prefix: the ALSA example does not name $prefix/lib/ladspa"
    grep -qx "ExecStart=$prefix/bin/crossfeed-desktop run" "$work/root$prefix/lib/systemd/user/crossfeed-desktop.service" ||
        fail "under $prefix: the desktop's unit does not start $prefix/bin/crossfeed-desktop"
    # The installed renderer finds the installed module by itself.
    "$work/root$prefix/bin/crossfeed-render" --version | grep -qF "module $work/root$prefix/bin/../lib/lxvst/crossfeed.so" ||
        fail "under $prefix: the installed renderer does not load the installed module"
    rm -rf "$work/root"
    echo "cmake --install --prefix $prefix: $(wc -l < "$work/files") files where hosts look"
done

# make install from a dist/ laid out as the list says, into a root that
# already has folders of its own, one of them empty.
dist=$work/dist
"$source/packaging/shipped-files" linux-x86_64 | while read -r target built into rest; do
    [ "$into" = - ] || install -D "$tree/$built" "$dist/$into"
done
snapshot() { (cd "$work/root" && find . | LC_ALL=C sort); }
mkdir -p "$work/root/usr/lib/other" "$work/root/usr/share/man"
echo "someone else's" > "$work/root/usr/lib/other/plugin.so"
snapshot > "$work/before"
{ "$source/packaging/shipped-files" linux-x86_64; "$source/packaging/shipped-files" source; } |
    awk '$4 != "-" { print $4 }' | LC_ALL=C sort > "$work/expected"
make_install() {  # GOAL
    make -s -C "$source" -f mk/install.mk "$1" DESTDIR="$work/root" PREFIX=/usr DIST="$dist" > "$work/log" ||
        { cat "$work/log"; fail "make $1 failed"; }
}
make_install install
(cd "$work/root/usr" && find . -type f ! -path ./lib/other/plugin.so ! -path ./share/doc/crossfeed/installed-files |
    sed 's|^\./||' | LC_ALL=C sort) > "$work/files"
diff -u "$work/expected" "$work/files" || fail "make install: not the files the list places"
make_install uninstall
snapshot | diff -u "$work/before" - || fail "make uninstall: the folders are not as they were before install"
# Installed twice, the folders of the first still go.
make_install install
make_install install
make_install uninstall
snapshot | diff -u "$work/before" - || fail "make uninstall after two installs: folders left"
# A folder of ours where someone put a file of their own stays, with it.
make_install install
echo "someone else's" > "$work/root/usr/lib/clap/other.clap"
make_install uninstall
[ -f "$work/root/usr/lib/clap/other.clap" ] || fail "make uninstall removed a file it did not install"
[ "$(cd "$work/root/usr/lib/clap" && ls)" = other.clap ] || fail "make uninstall left files of its own in lib/clap"
# A prefix that install made goes too.
make -s -C "$source" -f mk/install.mk install DESTDIR="$work/root" PREFIX=/opt/crossfeed DIST="$dist" > "$work/log" &&
    make -s -C "$source" -f mk/install.mk uninstall DESTDIR="$work/root" PREFIX=/opt/crossfeed > "$work/log" ||
    { cat "$work/log"; fail "make install and uninstall under /opt/crossfeed failed"; }
[ ! -e "$work/root/opt/crossfeed" ] || fail "make uninstall left the prefix /opt/crossfeed it made"
echo "make install and uninstall: $(wc -l < "$work/expected") files as listed, the folders made removed again"
