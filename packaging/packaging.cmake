# What an installation holds, under CMAKE_INSTALL_PREFIX (/usr): the two programs and their files.
# The Debian packages (debian/, scripts/package) split it into noctaris-cli and noctaris. The demo
# program, the benchmarks and the tests are not installed.

# The desktop entry, the metainfo and the window's Wayland app id share this name; the command
# line's own metainfo (noctaris-cli's package) has the second.
set(NOCTARIS_APP_ID io.github.noctaris.Noctaris)
set(NOCTARIS_CLI_APP_ID io.github.noctaris.NoctarisCli)
set(NOCTARIS_HOMEPAGE https://github.com/noctaris/noctaris)
# The release of this version, for the metainfo; its tag names the screenshot's fixed address.
set(NOCTARIS_RELEASE_DATE 2026-12-14)
set(NOCTARIS_RELEASE_TAG v${PROJECT_VERSION})
# The Debian package's build passes the upstream version of debian/changelog, which must agree.
if(DEFINED NOCTARIS_EXPECTED_VERSION AND NOT NOCTARIS_EXPECTED_VERSION STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "debian/changelog says ${NOCTARIS_EXPECTED_VERSION}, "
                      "the project is ${PROJECT_VERSION}")
endif()

set(packaging ${CMAKE_SOURCE_DIR}/packaging)
set(generated ${CMAKE_BINARY_DIR}/packaging)
# Folders as Debian wants them whatever the umask of the one who builds.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                                GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS noctaris noctaris-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${packaging}/${NOCTARIS_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${packaging}/${NOCTARIS_APP_ID}.metainfo.xml.in
               ${generated}/${NOCTARIS_APP_ID}.metainfo.xml @ONLY)
configure_file(${packaging}/${NOCTARIS_CLI_APP_ID}.metainfo.xml.in
               ${generated}/${NOCTARIS_CLI_APP_ID}.metainfo.xml @ONLY)
install(FILES ${generated}/${NOCTARIS_APP_ID}.metainfo.xml
              ${generated}/${NOCTARIS_CLI_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${packaging}/icons/noctaris.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${packaging}/icons/${size}/noctaris.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

install(FILES ${packaging}/noctaris-cli.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME noctaris-cli)
# systemd looks for user units in /usr/lib/systemd/user, not in the multiarch library folder.
configure_file(${packaging}/noctaris-watch.service.in ${generated}/noctaris-watch.service @ONLY)
install(FILES ${generated}/noctaris-watch.service DESTINATION lib/systemd/user)

# Manual pages go in gzip'd as Debian wants them: -9, without name or time.
set(gzipped_files)
function(noctaris_gzip source target)
  get_filename_component(folder ${target} DIRECTORY)
  add_custom_command(OUTPUT ${target} DEPENDS ${source}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
                     COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" gzip ${source} ${target}
                     VERBATIM)
  set(gzipped_files ${gzipped_files} ${target} PARENT_SCOPE)
endfunction()
foreach(page noctaris.1 noctaris-cli.1 ja/noctaris.1 ja/noctaris-cli.1)
  noctaris_gzip(${CMAKE_SOURCE_DIR}/man/${page} ${generated}/man/${page}.gz)
endforeach()
add_custom_target(noctaris_gzipped_files ALL DEPENDS ${gzipped_files})
install(FILES ${generated}/man/noctaris.1.gz ${generated}/man/noctaris-cli.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${generated}/man/ja/noctaris.1.gz ${generated}/man/ja/noctaris-cli.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/ja/man1)
