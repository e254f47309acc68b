# Where `cmake --install` puts each Linux file; Debian's packaging installs
# through these rules, and so can `make install`. Hosts look for plug-ins in
# PREFIX/lib/<interface>, never in a multiarch folder, and the renderer
# finds its module at bin/../lib/lxvst, so plug-ins go under lib/ as such,
# not CMAKE_INSTALL_LIBDIR. Components name the packages' parts.
include(GNUInstallDirs)
if(WIN32)
  install(TARGETS crossfeed LIBRARY DESTINATION . RUNTIME DESTINATION .)
  return()
endif()

install(TARGETS crossfeed LIBRARY DESTINATION lib/lxvst COMPONENT vst)
if(TARGET crossfeed_lv2)
  install(TARGETS crossfeed_lv2 LIBRARY DESTINATION lib/lv2/crossfeed.lv2 COMPONENT lv2)
  install(FILES ${CROSSFEED_LV2_BUNDLE}/manifest.ttl ${CROSSFEED_LV2_BUNDLE}/crossfeed.ttl
                ${CROSSFEED_LV2_BUNDLE}/presets.ttl
          DESTINATION lib/lv2/crossfeed.lv2 COMPONENT lv2)
  # The PipeWire sinks load the LV2 plug-in; examples only, so that
  # installing changes no one's sound.
  file(GLOB pipewire_examples ${PROJECT_SOURCE_DIR}/pipewire/*.conf)
  install(FILES ${pipewire_examples} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT lv2)
endif()
if(TARGET crossfeed_ladspa)
  install(TARGETS crossfeed_ladspa LIBRARY DESTINATION lib/ladspa COMPONENT ladspa)
  # The ALSA example names the folder the plug-in is installed in.
  install(CODE "
    file(READ \"${PROJECT_SOURCE_DIR}/alsa/crossfeed.asoundrc\" text)
    string(REPLACE \"\\\"/usr/local/lib/ladspa\\\"\" \"\\\"\${CMAKE_INSTALL_PREFIX}/lib/ladspa\\\"\" text \"\${text}\")
    file(WRITE \"${PROJECT_BINARY_DIR}/install/crossfeed.asoundrc\" \"\${text}\")"
    COMPONENT ladspa)
  install(FILES ${PROJECT_BINARY_DIR}/install/crossfeed.asoundrc DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
          COMPONENT ladspa)
endif()
if(TARGET crossfeed_clap)
  install(TARGETS crossfeed_clap LIBRARY DESTINATION lib/clap COMPONENT clap)
endif()
if(TARGET crossfeed-render)
  install(TARGETS crossfeed-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT render)
  install(FILES ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/crossfeed-render.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT render)
endif()
