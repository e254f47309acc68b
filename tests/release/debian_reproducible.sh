#!/bin/bash
# The Debian source package built twice in the clean chroot, at two times,
# in two build folders, under another time zone and umask, must give the
# same .deb files byte for byte; any that differs is named.
#   debian_reproducible.sh OUT-DIR CHROOT-DIR
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
out=$1 chroot_dir=$2
mkdir -p "$out"
start=$(date +%s)
"$source_dir/packaging/debian-package" "$out/first" "$chroot_dir" /build ||
    { echo "FAIL: the first build failed" >&2; exit 1; }
(umask 002 && TZ=Pacific/Chatham "$source_dir/packaging/debian-package" "$out/second" "$chroot_dir" \
    /build/a-second-folder/whose/path/is/longer) || { echo "FAIL: the second build failed" >&2; exit 1; }
(cd "$out/first" && sha256sum -- *.deb) > "$out/first.sums"
(cd "$out/second" && sha256sum -- *.deb) > "$out/second.sums"
echo "two builds of the source package in $(( $(date +%s) - start )) s"
if ! diff "$out/first.sums" "$out/second.sums" >/dev/null; then
    diff "$out/first.sums" "$out/second.sums" | sed -n 's/^> [0-9a-f]*  /FAIL: differs or is new: /p' >&2
    echo "debian reproducible: 0 passed, 1 failed"
    exit 1
fi
sed 's/^/  /' "$out/first.sums"
echo "debian reproducible: 1 passed, 0 failed"
