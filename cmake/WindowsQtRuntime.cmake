# The Qt a Windows program of ours needs at run time, copied into the build's bin folder so that
# the programs and the widget tests run from there under Wine as they will from a deployed
# folder: Qt's DLLs beside the programs, the platform plugins in platforms/, the style in styles/,
# Qt's own Chinese translation in translations/ and a qt.conf that makes the program's folder
# Qt's prefix (so QLibraryInfo finds translations/ there). scripts/deploy-windows.sh copies the
# same layout into the folder we ship. Does what windeployqt does elsewhere, for a known list.
#
# dvrfetch_windows_qt_runtime(TARGET...) makes each TARGET depend on the copy.
set(_dvrfetch_qt_runtime_dir ${CMAKE_BINARY_DIR}/bin)

function(dvrfetch_windows_qt_runtime)
  if(NOT TARGET dvrfetch_windows_qt_runtime)
    set(libraries Qt6::Core Qt6::Gui Qt6::Widgets)
    set(commands)
    foreach(library IN LISTS libraries)
      list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${library}> ${_dvrfetch_qt_runtime_dir}/)
    endforeach()
    foreach(plugin_and_folder IN ITEMS QWindowsIntegrationPlugin:platforms QOffscreenIntegrationPlugin:platforms
                                       QWindowsVistaStylePlugin:styles)
      string(REPLACE ":" ";" pair ${plugin_and_folder})
      list(GET pair 0 plugin)
      list(GET pair 1 folder)
      if(NOT TARGET Qt6::${plugin})
        message(FATAL_ERROR "dvrfetch: the Qt in ${DVRFETCH_WINDOWS_QT} has no ${plugin}; rebuild it with scripts/qt-windows.sh")
      endif()
      list(APPEND commands
        COMMAND ${CMAKE_COMMAND} -E make_directory ${_dvrfetch_qt_runtime_dir}/${folder}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:Qt6::${plugin}> ${_dvrfetch_qt_runtime_dir}/${folder}/)
    endforeach()
    # Qt's translations are the same files on every platform: Debian's qt6-translations-l10n.
    find_file(DVRFETCH_QTBASE_ZH_CN qtbase_zh_CN.qm PATHS /usr/share/qt6/translations NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    if(NOT DVRFETCH_QTBASE_ZH_CN)
      message(FATAL_ERROR "dvrfetch: Qt's Chinese translation (qtbase_zh_CN.qm, Debian's qt6-translations-l10n) not found")
    endif()
    list(APPEND commands
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_dvrfetch_qt_runtime_dir}/translations
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${DVRFETCH_QTBASE_ZH_CN} ${_dvrfetch_qt_runtime_dir}/translations/
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROJECT_SOURCE_DIR}/cmake/windows-qt.conf ${_dvrfetch_qt_runtime_dir}/qt.conf)
    add_custom_target(dvrfetch_windows_qt_runtime ${commands}
      COMMENT "Copying Qt's DLLs, plugins and translations beside the Windows programs" VERBATIM)
  endif()
  foreach(target IN LISTS ARGN)
    add_dependencies(${target} dvrfetch_windows_qt_runtime)
  endforeach()
endfunction()
