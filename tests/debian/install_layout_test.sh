#!/bin/sh
# cmake --install puts each Linux file where its hosts look, under any
# prefix, never in a multiarch folder, and nothing else:
#   install_layout_test.sh BUILD-TREE
set -eu
tree=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
fail() { echo "install layout: $*" >&2; exit 1; }

for prefix in /usr /opt/crossfeed; do
    DESTDIR=$work/root cmake --install "$tree" --prefix "$prefix" > "$work/log" || { cat "$work/log"; fail "install failed"; }
    (cd "$work/root$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) > "$work/files"
    LC_ALL=C sort > "$work/expected" <<LIST
bin/crossfeed-render
lib/clap/crossfeed.clap
lib/ladspa/crossfeed.so
lib/lv2/crossfeed.lv2/crossfeed.so
lib/lv2/crossfeed.lv2/crossfeed.ttl
lib/lv2/crossfeed.lv2/manifest.ttl
lib/lv2/crossfeed.lv2/presets.ttl
lib/lxvst/crossfeed.so
share/doc/crossfeed/examples/crossfeed-headphones-sink.conf
share/doc/crossfeed/examples/crossfeed-sink.conf
share/doc/crossfeed/examples/crossfeed.asoundrc
share/man/man1/crossfeed-render.1
LIST
    diff -u "$work/expected" "$work/files" || fail "under $prefix: not the files expected"
    grep -q "\"$prefix/lib/ladspa\"" "$work/root$prefix/share/doc/crossfeed/examples/crossfeed.asoundrc" ||
        fail "under $prefix: the ALSA example does not name $prefix/lib/ladspa"
    # The installed renderer finds the installed module by itself.
    "$work/root$prefix/bin/crossfeed-render" --version | grep -qF "module $work/root$prefix/bin/../lib/lxvst/crossfeed.so" ||
        fail "under $prefix: the installed renderer does not load the installed module"
    rm -rf "$work/root"
    echo "cmake --install --prefix $prefix: $(wc -l < "$work/files") files where hosts look"
done
