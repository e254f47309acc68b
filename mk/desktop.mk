# crossfeed-desktop, the crossfeed for the whole desktop on headphones only:
# the command copied beside the renderer with its manual page. Its systemd
# user unit is written at install, naming the installed command (install.mk,
# packaging/debian/make-deb). Its tests run in the native suite
# (tests/desktop/); the user's guide is docs/desktop.md.
.PHONY: dist-desktop
dist: dist-desktop
dist-desktop: dist-build-linux-x86_64
	@mkdir -p $(DIST)/linux-x86_64
	@$(COPY) $(BUILD)/linux-x86_64/bin/crossfeed-desktop $(BUILD)/linux-x86_64/bin/crossfeed-desktop.1 \
		$(DIST)/linux-x86_64/
	@echo "Desktop: $(DIST)/linux-x86_64/crossfeed-desktop (manual page beside it)"
