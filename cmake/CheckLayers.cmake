# Reads every source file's includes and fails when a folder includes from a folder it may not
# depend on, or when a toolkit-free folder includes a Qt header. Run with
#   cmake -DSOURCE_DIR=<repository root> -P cmake/CheckLayers.cmake
# The allowed dependencies mirror the layout table in the design notes.

cmake_minimum_required(VERSION 3.25)

set(allowed_text "")
set(allowed_sdk text)
set(allowed_engine sdk text)
set(allowed_hosts text)
set(allowed_query engine sdk text)
set(allowed_ledger text)
set(allowed_config sdk text engine)
set(allowed_sync sdk text engine hosts query ledger config)
set(allowed_sim sdk text)
set(allowed_cli sdk text engine hosts query ledger config sync)
set(allowed_app sdk text engine hosts query ledger config sync sim)
set(layers text sdk engine hosts query ledger config sync sim cli app)
# Folders whose code must not include Qt. app/ is the widget front end.
set(toolkit_free text sdk engine hosts query ledger config sync sim cli)

get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
set(violations "")
foreach(layer IN LISTS layers)
  file(GLOB_RECURSE sources "${SOURCE_DIR}/${layer}/*.h" "${SOURCE_DIR}/${layer}/*.cpp")
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH relative "${SOURCE_DIR}" "${source}")
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\1" header "${line}")
      if(header MATCHES "^([a-z0-9_]+)/")
        set(folder "${CMAKE_MATCH_1}")
        if(folder IN_LIST layers AND NOT folder STREQUAL layer AND NOT folder IN_LIST allowed_${layer})
          list(APPEND violations "${relative} includes ${header}, but ${layer}/ may not depend on ${folder}/")
        endif()
      endif()
      if(layer IN_LIST toolkit_free AND header MATCHES "^(Q[A-Za-z]+|Qt[A-Za-z]*/)")
        list(APPEND violations "${relative} includes Qt header ${header} in toolkit-free ${layer}/")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "Layer check failed:\n  ${text}")
endif()
message(STATUS "Layer check: every include respects the layers")
