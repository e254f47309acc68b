# Where `cmake --install` puts each Linux file: every row of
# packaging/shipped-files.txt with a package, in the component named after
# it. Debian's packaging installs through these rules. Hosts look for
# plug-ins in PREFIX/lib/<interface>, never in a multiarch folder, and the
# renderer finds its module at bin/../lib/lxvst, so the list's places are
# under lib/ as such, not CMAKE_INSTALL_LIBDIR.
if(WIN32)
  install(TARGETS crossfeed LIBRARY DESTINATION . RUNTIME DESTINATION .)
  return()
endif()

set(shipped_list ${PROJECT_SOURCE_DIR}/packaging/shipped-files.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${shipped_list})
file(STRINGS ${shipped_list} shipped_rows REGEX "^[^#]")
# A file from the source goes only with a package this tree builds (the
# PipeWire sinks with the LV2 plug-in they load).
set(built_packages "")
foreach(row IN LISTS shipped_rows)
  string(REGEX MATCHALL "[^ \t]+" fields "${row}")
  list(LENGTH fields count)
  if(NOT count EQUAL 7)
    message(FATAL_ERROR "${shipped_list}: 7 columns, not ${count}: ${row}")
  endif()
  list(GET fields 1 target)
  list(GET fields 5 package)
  if(TARGET ${target})
    list(APPEND built_packages ${package})
  endif()
endforeach()
set(installed_places "")
foreach(row IN LISTS shipped_rows)
  string(REGEX MATCHALL "[^ \t]+" fields "${row}")
  list(GET fields 0 trees)
  list(GET fields 1 target)
  list(GET fields 2 built)
  list(GET fields 4 place)
  list(GET fields 5 package)
  # Each place once: the Linux trees' rows are the same files.
  if(package STREQUAL "-" OR NOT trees MATCHES "(^|,)(linux-[^,]*|source)(,|$)" OR place IN_LIST installed_places)
    continue()
  endif()
  get_filename_component(folder ${place} DIRECTORY)
  get_filename_component(name ${place} NAME)
  if(trees STREQUAL "source")
    if(NOT package IN_LIST built_packages)
      continue()
    endif()
    # Examples name the folders they are installed in.
    install(CODE "
      file(READ \"${PROJECT_SOURCE_DIR}/${built}\" text)
      string(REPLACE \"\\\"/usr/local/\" \"\\\"\${CMAKE_INSTALL_PREFIX}/\" text \"\${text}\")
      string(REPLACE \"=/usr/local/\" \"=\${CMAKE_INSTALL_PREFIX}/\" text \"\${text}\")
      file(WRITE \"${PROJECT_BINARY_DIR}/install/${name}\" \"\${text}\")"
      COMPONENT ${package})
    install(FILES ${PROJECT_BINARY_DIR}/install/${name} DESTINATION ${folder} COMPONENT ${package})
  elseif(NOT TARGET ${target})
    continue()
  else()
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|MODULE_LIBRARY|SHARED_LIBRARY)$")
      get_filename_component(built_name ${built} NAME)
      if(NOT built_name STREQUAL name)
        message(FATAL_ERROR "${shipped_list}: ${target} builds ${built_name}, installed as ${name}")
      endif()
      install(TARGETS ${target} RUNTIME DESTINATION ${folder} COMPONENT ${package}
                                LIBRARY DESTINATION ${folder} COMPONENT ${package})
    else()
      install(FILES ${PROJECT_BINARY_DIR}/${built} DESTINATION ${folder} RENAME ${name} COMPONENT ${package})
    endif()
  endif()
  list(APPEND installed_places ${place})
endforeach()
