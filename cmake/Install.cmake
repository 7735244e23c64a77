include(GNUInstallDirs)
# The installed programs are stripped: the debug information stays in the build tree. A package
# build that keeps its own debug symbols turns this off.
option(QUILLANE_INSTALL_STRIP "Strip the installed programs" ON)
if(QUILLANE_INSTALL_STRIP)
  install(CODE "set(CMAKE_INSTALL_DO_STRIP TRUE)")
endif()
if(TARGET quillane2)
  install(TARGETS quillane2 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS quillane2-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Desktop integration: the launcher entry handles "quillane2:" links and the replay file types,
# so that a double-click or a link in the browser reaches the running instance.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/quillane2.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/quillane2-mime.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME quillane2.xml)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/quillane2.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# Refresh the desktop's caches when the tools are there (a staged DESTDIR install skips this).
install(CODE [[
  if(NOT DEFINED ENV{DESTDIR} OR "$ENV{DESTDIR}" STREQUAL "")
    find_program(UPDATE_MIME update-mime-database)
    find_program(UPDATE_DESKTOP update-desktop-database)
    find_program(UPDATE_ICONS gtk-update-icon-cache)
    if(UPDATE_MIME)
      execute_process(COMMAND ${UPDATE_MIME} "${CMAKE_INSTALL_PREFIX}/share/mime" OUTPUT_QUIET ERROR_QUIET)
    endif()
    if(UPDATE_DESKTOP)
      execute_process(COMMAND ${UPDATE_DESKTOP} "${CMAKE_INSTALL_PREFIX}/share/applications" OUTPUT_QUIET ERROR_QUIET)
    endif()
    if(UPDATE_ICONS)
      execute_process(COMMAND ${UPDATE_ICONS} -q -t "${CMAKE_INSTALL_PREFIX}/share/icons/hicolor" OUTPUT_QUIET ERROR_QUIET)
    endif()
  endif()
]])
