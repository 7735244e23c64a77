include(GNUInstallDirs)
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
# Refresh the desktop's caches when the tools are there (a staged DESTDIR install skips this).
install(CODE [[
  if(NOT DEFINED ENV{DESTDIR} OR "$ENV{DESTDIR}" STREQUAL "")
    find_program(UPDATE_MIME update-mime-database)
    find_program(UPDATE_DESKTOP update-desktop-database)
    if(UPDATE_MIME)
      execute_process(COMMAND ${UPDATE_MIME} "${CMAKE_INSTALL_PREFIX}/share/mime" OUTPUT_QUIET ERROR_QUIET)
    endif()
    if(UPDATE_DESKTOP)
      execute_process(COMMAND ${UPDATE_DESKTOP} "${CMAKE_INSTALL_PREFIX}/share/applications" OUTPUT_QUIET ERROR_QUIET)
    endif()
  endif()
]])
