#!/bin/sh
# debian/changelog's newest entry is of the version CMakeLists.txt builds:
#   version_test.sh CHANGELOG VERSION
set -eu
changelog=$1 version=$2
# Its first line: crossfeed (UPSTREAM-REVISION) DISTRIBUTION; urgency=...
entry=$(sed -n '1s/^crossfeed (\([^)]*\)).*/\1/p' "$changelog")
[ -n "$entry" ] || { echo "debian_version: $changelog does not start with a crossfeed entry" >&2; exit 1; }
upstream=${entry%-*}
upstream=${upstream#*:}
[ "$upstream" = "$version" ] ||
    { echo "debian_version: debian/changelog is at $upstream, CMakeLists.txt at $version" >&2; exit 1; }
echo "debian/changelog $entry is of version $version"
