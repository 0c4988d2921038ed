# nlohmann-json, CLI11 and asio are header-only, so a cross build can use the copies the build
# machine's packages installed. Their folder also holds the build machine's C library headers,
# which must never shadow the target's, so each library is reached through a folder of its own
# that links to its headers alone. Defines the targets find_package would have defined.
set(DVRFETCH_HEADER_ONLY_ROOT /usr/include CACHE PATH
    "Folder holding the header-only libraries (nlohmann/, CLI/, asio.hpp and asio/) for a cross build")

function(dvrfetch_header_only_target target)
  if(TARGET ${target})
    return()
  endif()
  string(MAKE_C_IDENTIFIER ${target} folder_name)
  set(folder ${CMAKE_BINARY_DIR}/header-only/${folder_name})
  file(MAKE_DIRECTORY ${folder})
  foreach(entry IN LISTS ARGN)
    if(NOT EXISTS ${DVRFETCH_HEADER_ONLY_ROOT}/${entry})
      message(FATAL_ERROR "${target}: ${DVRFETCH_HEADER_ONLY_ROOT}/${entry} is missing (see scripts/setup.sh)")
    endif()
    file(CREATE_LINK ${DVRFETCH_HEADER_ONLY_ROOT}/${entry} ${folder}/${entry} SYMBOLIC)
  endforeach()
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  target_include_directories(${target} SYSTEM INTERFACE ${folder})
endfunction()

dvrfetch_header_only_target(nlohmann_json::nlohmann_json nlohmann)
dvrfetch_header_only_target(CLI11::CLI11 CLI)
dvrfetch_header_only_target(dvrfetch_asio_headers asio.hpp asio)
set(ASIO_INCLUDE_DIR ${CMAKE_BINARY_DIR}/header-only/dvrfetch_asio_headers CACHE PATH "asio's headers" FORCE)
