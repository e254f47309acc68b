# The main job's demo, which renders a clip through every program into
# dist/demo/.
RENDERER := $(DIST)/linux-x86_64/crossfeed-render
DEMO := $(DIST)/demo

.PHONY: demo-files

# Rendered again only when the renderer, the module or the demo's own
# scripts changed: a second `make` with nothing changed does nothing here.
demo: dist
	@$(MAKE) --no-print-directory demo-files
demo-files: $(DEMO)/presets.png
$(DEMO)/presets.png: $(RENDERER) $(DIST)/linux-x86_64/crossfeed.so scripts/make-demo scripts/presets.gp
	@scripts/make-demo $(DEMO) $(RENDERER)
