# make install / make uninstall: every Linux file of packaging/shipped-files.txt
# with a place under PREFIX, from dist/ as the suite tested it: the renderer,
# the native module where the renderer and Linux VST hosts find it
# (lib/lxvst/), the LV2, LADSPA and CLAP plug-ins when they were built, the
# manual page and the licence. The PipeWire sinks and the ALSA device go in
# as examples only: nothing installed changes anyone's sound until they
# choose to copy one into place.
# Usable on its own too: make -f mk/install.mk install RENDERER=... MODULE=... MANUAL=...
PREFIX ?= /usr/local
DESTDIR ?=
DIST ?= dist
INSTALL_TREE ?= linux-x86_64
RENDERER ?= $(DIST)/$(INSTALL_TREE)/crossfeed-render
MODULE ?= $(DIST)/$(INSTALL_TREE)/crossfeed.so
MANUAL ?= $(DIST)/$(INSTALL_TREE)/crossfeed-render.1
INSTALL_SOURCE := $(patsubst %/mk/,%,$(dir $(abspath $(lastword $(MAKEFILE_LIST)))))

root := $(DESTDIR)$(PREFIX)
docdir := $(root)/share/doc/crossfeed
# Every installed file is listed here, so uninstall removes exactly those,
# and after them, ending in /, the folders install made (./ for PREFIX
# itself), which uninstall removes once they are empty.
manifest := $(docdir)/installed-files

.PHONY: install uninstall
install:
	@test -x "$(RENDERER)" && test -f "$(MODULE)" && test -f "$(MANUAL)" || \
	  { echo "install: build first (make): $(RENDERER), $(MODULE) and $(MANUAL) are needed" >&2; exit 1; }
	@set -e; \
	root="$(root)"; source="$(INSTALL_SOURCE)"; list=$$(mktemp); \
	trap 'rm -f "$$list" "$$list.folders" "$$list.text"' EXIT; \
	: > "$$list.folders"; [ ! -f "$(manifest)" ] || grep '/$$' "$(manifest)" >> "$$list.folders" || true; \
	[ -d "$$root" ] || echo ./ >> "$$list.folders"; \
	made() { dir=$${1%/*}; while [ "$$dir" != "$$1" ] && [ ! -d "$$root/$$dir" ]; do \
	  echo "$$dir/" >> "$$list.folders"; set -- "$$dir"; dir=$${dir%/*}; done; }; \
	put() { made "$$3"; install -D -m "$$1" "$$2" "$$root/$$3"; echo "$$3" >> "$$list"; }; \
	for tree in $(INSTALL_TREE) source; do "$$source/packaging/shipped-files" $$tree | sed "s|^|$$tree |"; done | \
	while read -r tree target built dist place rest; do \
	  [ "$$place" != - ] || continue; \
	  case $$place in \
	  bin/crossfeed-render) put 755 "$(RENDERER)" "$$place" ;; \
	  lib/lxvst/crossfeed.so) put 644 "$(MODULE)" "$$place" ;; \
	  share/man/man1/crossfeed-render.1) put 644 "$(MANUAL)" "$$place" ;; \
	  *) if [ "$$tree" = source ]; then \
	       sed -e 's|"/usr/local/|"$(PREFIX)/|g' -e 's|=/usr/local/|=$(PREFIX)/|g' "$$source/$$built" > "$$list.text"; put 644 "$$list.text" "$$place"; \
	     elif [ -f "$(DIST)/$$dist" ]; then \
	       case $$place in bin/*) mode=755 ;; *) mode=644 ;; esac; put $$mode "$(DIST)/$$dist" "$$place"; \
	     fi ;; \
	  esac; \
	done; \
	echo share/doc/crossfeed/installed-files >> "$$list"; \
	sort -u "$$list.folders" >> "$$list"; \
	install -m 644 "$$list" "$(manifest)"; \
	echo "Installed into $$root: $$(grep -vc '/$$' "$(manifest)") files (listed in $(manifest))"

# Only the files listed, and only the folders install made, once empty: a
# folder that was there before, or that holds anyone else's files, stays.
# A manifest written before install listed its folders: the ones that were
# ours alone then.
uninstall:
	@set -e; root="$(root)"; \
	test -f "$(manifest)" || { echo "uninstall: nothing installed in $$root ($(manifest) is missing)" >&2; exit 1; }; \
	while IFS= read -r file; do \
	  case $$file in ""|/*|*..*|*/) continue ;; esac; \
	  [ "$$file" = share/doc/crossfeed/installed-files ] || rm -f "$$root/$$file"; \
	done < "$(manifest)"; \
	folders=$$(grep '/$$' "$(manifest)" | grep -v '^/\|\.\.' | sort -r) || true; \
	[ -n "$$folders" ] || folders="lib/lv2/crossfeed.lv2 share/doc/crossfeed/examples share/doc/crossfeed"; \
	rm -f "$(manifest)"; \
	for dir in $$folders; do rmdir "$$root/$${dir#./}" 2>/dev/null || true; done; \
	echo "Removed the files installed in $$root"
