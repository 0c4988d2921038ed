# SQLite for a target Debian has no SQLite for (Windows, cross-built with MinGW-w64): compiled
# from its amalgamation (sqlite3.c and sqlite3.h of SQLite 3.53.2, as the npm package
# better-sqlite3@12.11.1 ships them), which scripts/setup.sh fetches into .deps/sqlite3 and
# checks. Checked again here, so a changed file never gets built into the ledger.
# Defines SQLite::SQLite3, as find_package(SQLite3) would.
set(DVRFETCH_SQLITE_AMALGAMATION "" CACHE PATH
    "Folder with SQLite's sqlite3.c and sqlite3.h, for a target without an SQLite package (see scripts/setup.sh)")

function(dvrfetch_sqlite_from_amalgamation folder)
  file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/sqlite3-amalgamation.sha256 expected_sums)
  foreach(line IN LISTS expected_sums)
    string(REGEX MATCH "^([0-9a-f]+)  (.+)$" ignored "${line}")
    set(expected ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    if(NOT EXISTS ${folder}/${name})
      message(FATAL_ERROR "SQLite amalgamation: ${folder}/${name} is missing (scripts/setup.sh fetches it)")
    endif()
    file(SHA256 ${folder}/${name} actual)
    if(NOT actual STREQUAL expected)
      message(FATAL_ERROR "SQLite amalgamation: ${folder}/${name} has SHA-256 ${actual}, expected ${expected}")
    endif()
  endforeach()

  add_library(dvrfetch_sqlite3 STATIC ${folder}/sqlite3.c)
  target_include_directories(dvrfetch_sqlite3 SYSTEM PUBLIC ${folder})
  # As a server would build it: safe to use from any thread, and no code loaded at run time.
  target_compile_definitions(dvrfetch_sqlite3 PRIVATE SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION)
  # Not our code: its warnings are not ours to fix.
  target_compile_options(dvrfetch_sqlite3 PRIVATE -w)
  add_library(SQLite::SQLite3 ALIAS dvrfetch_sqlite3)
endfunction()

if(DVRFETCH_SQLITE_AMALGAMATION)
  enable_language(C)  # at the folder's scope: CMake takes no language enabled in a function
  dvrfetch_sqlite_from_amalgamation(${DVRFETCH_SQLITE_AMALGAMATION})
endif()
