#!/bin/bash
# The Debian source package as a distribution takes it:
#   debian_test.sh OUT-DIR CHROOT-DIR
# made from the release's source archive and built in a clean Debian 12
# chroot with only its declared build dependencies (packaging/debian-package),
# lintian-clean at pedantic level, and its autopkgtests passed against the
# built packages in a fresh copy of the same chroot.
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
out=$1 chroot_dir=$2
passed=0 failed=0
pass() { echo "PASS: $1"; passed=$((passed + 1)); }
fail() { echo "FAIL: $1" >&2; failed=$((failed + 1)); }
finish() { echo "debian package: $passed passed, $failed failed, 0 skipped"; [ "$failed" -eq 0 ]; exit; }
skip_all() { echo "SKIP: debian package: $1"; echo "debian package: 0 passed, 0 failed, 1 skipped"; exit 0; }

[ "$(id -u)" -eq 0 ] || skip_all "building in a chroot needs root"
for program in pbuilder debootstrap dpkg-source lintian autopkgtest unshare; do
    command -v $program >/dev/null || skip_all "$program is not installed (scripts/install-deps release)"
done
# A container without the right to mount can hold no chroot of its own.
unshare --mount --propagation private mount -t tmpfs none /mnt 2>/dev/null ||
    skip_all "this machine may not mount file systems (a container?), which a build chroot needs"

start=$(date +%s)
if "$source_dir/packaging/debian-package" "$out" "$chroot_dir"; then
    pass "source package built in a clean Debian 12 chroot ($(( $(date +%s) - start )) s)"
else
    fail "source package built in a clean Debian 12 chroot (log: $out/build.log)"
    finish
fi
out=$(cd "$out" && pwd) chroot_dir=$(cd "$chroot_dir" && pwd)
changes=$(ls "$out"/crossfeed_*_"$(dpkg --print-architecture)".changes)
grep -q "^ \(crossfeed\|crossfeed-lv2\|crossfeed-ladspa\|crossfeed-clap\|crossfeed-vst\) " "$changes" &&
    grep -q '\.dsc$' "$changes" || { fail "the .changes lists the source and the binary packages"; finish; }
# The build ran the native suite, and what the chroot lacks was skipped.
grep -q '^100% tests passed' "$out/build.log" && pass "the native suite passed during the build" ||
    fail "the native suite passed during the build"

# Every tag that is not info: errors and warnings fail, and pedantic tags too.
# (Its note that it runs as root goes to standard error, apart.)
lintian --pedantic --fail-on error,warning,pedantic "$changes" > "$out/lintian.log" 2> "$out/lintian.err"
status=$?
cat "$out/lintian.log"
debs=$(sed -n '/^Files:/,$p' "$changes" | grep -c '\.deb$')
[ $status -eq 0 ] && [ ! -s "$out/lintian.log" ] &&
    pass "lintian --pedantic: no tags on the source package, the .changes and $debs .deb files" ||
    fail "lintian --pedantic: tags or status $status (see $out/lintian.log and lintian.err)"

# autopkgtest as root in a fresh unpacked copy of the build chroot, inside
# a mount namespace of its own, so that its mounts go when it ends.
rm -rf "$out/autopkgtest" "$out/autopkgtest.summary"
testbed=$(mktemp -d "$chroot_dir/testbed.XXXXXX")
base=$chroot_dir/bookworm-$(dpkg --print-architecture).tgz
tar -xzf "$base" -C "$testbed" --exclude=./dev && mkdir "$testbed/dev"
cp /etc/resolv.conf "$testbed/etc/resolv.conf"
unshare --mount --propagation private sh -c '
    testbed=$1 cache=$2; shift 2
    mount -t proc proc "$testbed/proc" && mount --rbind /dev "$testbed/dev" &&
        mount --bind "$cache" "$testbed/var/cache/apt/archives" || exit 1
    exec autopkgtest "$@" -- chroot "$testbed"' sh "$testbed" "$chroot_dir/aptcache" \
    --output-dir "$out/autopkgtest" --summary-file "$out/autopkgtest.summary" "$changes" \
    > "$out/autopkgtest.log" 2>&1
status=$?
tail -5 "$out/autopkgtest.log"
rm -rf --one-file-system "$testbed"
if [ $status -eq 0 ]; then
    while read -r name verdict _; do pass "autopkgtest $name: $verdict"; done < "$out/autopkgtest.summary"
else
    cat "$out/autopkgtest.summary" 2>/dev/null
    fail "autopkgtest exited with $status (log: $out/autopkgtest.log)"
fi
finish
