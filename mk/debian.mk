# The Debian source package, as a distribution would take it: `make
# debian-package` makes crossfeed_VERSION.orig.tar.gz (the release's source
# archive), the .dsc and .debian.tar.xz, builds them in a clean Debian 12
# chroot with only the declared build dependencies, and runs lintian and
# autopkgtest on the result, all into build/debian/. The chroot is made
# once, with debootstrap, and kept in build/debian-chroot/.
# `make debian-reproducible` builds the source package twice, at two times
# and in two build folders, and compares the .deb files. `make debian-arm64`
# cross-builds the arm64 packages in the same chroot, with the declared
# cross build dependencies (profiles cross and nocheck), and runs lintian.
DEBIAN_OUT := $(BUILD)/debian
DEBIAN_CHROOT := $(BUILD)/debian-chroot

.PHONY: debian-package debian-reproducible debian-arm64

debian-package: deps-release
	tests/release/debian_test.sh $(DEBIAN_OUT) $(DEBIAN_CHROOT)

debian-reproducible: deps-release
	tests/release/debian_reproducible.sh $(DEBIAN_OUT)-reproducible $(DEBIAN_CHROOT)

debian-arm64: deps-release
	HOST_ARCH=arm64 packaging/debian-package $(DEBIAN_OUT)-arm64 $(DEBIAN_CHROOT)
	lintian --pedantic --fail-on error,warning,pedantic $(DEBIAN_OUT)-arm64/crossfeed_*_arm64.changes 2>/dev/null
	@echo "lintian --pedantic: no tags on the arm64 packages"

CHECK_EXTRA += debian-package
check_title_debian-package := Debian source package
