# The program's icon is drawn once, as app/icons/dvrfetch.svg; the PNGs every platform wants
# and the Windows .ico are made from it at build time by Debian's rsvg-convert (librsvg2-bin)
# and icotool (icoutils). Both run on the build machine, so a MinGW cross build gets them too.
# Without them the programs are built without an icon (the desktop shows its blank one).
#
# Sets DVRFETCH_ICON_SVG, DVRFETCH_ICON_SIZES, DVRFETCH_ICON_PNG_DIR (dvrfetch-SIZE.png in it),
# DVRFETCH_ICON_ICO and DVRFETCH_HAVE_ICON, and defines the target dvrfetch_icon that makes them.

set(DVRFETCH_ICON_SVG ${PROJECT_SOURCE_DIR}/app/icons/dvrfetch.svg)
set(DVRFETCH_ICON_SIZES 16 24 32 48 64 128 256)
set(DVRFETCH_ICON_PNG_DIR ${CMAKE_BINARY_DIR}/icons)
set(DVRFETCH_ICON_ICO ${DVRFETCH_ICON_PNG_DIR}/dvrfetch.ico)

find_program(DVRFETCH_RSVG_CONVERT rsvg-convert)
find_program(DVRFETCH_ICOTOOL icotool)
if(NOT DVRFETCH_RSVG_CONVERT OR NOT DVRFETCH_ICOTOOL)
  message(STATUS "dvrfetch: rsvg-convert or icotool not found (Debian: librsvg2-bin, icoutils): "
                 "building the programs without their icon")
  set(DVRFETCH_HAVE_ICON OFF)
  return()
endif()
set(DVRFETCH_HAVE_ICON ON)

set(png_files)
set(ico_arguments)
foreach(size IN LISTS DVRFETCH_ICON_SIZES)
  set(png ${DVRFETCH_ICON_PNG_DIR}/dvrfetch-${size}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${DVRFETCH_ICON_PNG_DIR}
    COMMAND ${DVRFETCH_RSVG_CONVERT} --width=${size} --height=${size} --keep-aspect-ratio
            --output=${png} ${DVRFETCH_ICON_SVG}
    DEPENDS ${DVRFETCH_ICON_SVG}
    COMMENT "Drawing the ${size} px icon"
    VERBATIM)
  list(APPEND png_files ${png})
  # Windows reads the 256 px image of an .ico as a PNG; the smaller ones as bitmaps.
  if(size EQUAL 256)
    list(APPEND ico_arguments --raw=${png})
  else()
    list(APPEND ico_arguments ${png})
  endif()
endforeach()

add_custom_command(OUTPUT ${DVRFETCH_ICON_ICO}
  COMMAND ${DVRFETCH_ICOTOOL} --create --output=${DVRFETCH_ICON_ICO} ${ico_arguments}
  DEPENDS ${png_files}
  COMMENT "Packing the Windows icon"
  VERBATIM)

add_custom_target(dvrfetch_icon ALL DEPENDS ${png_files} ${DVRFETCH_ICON_ICO})
