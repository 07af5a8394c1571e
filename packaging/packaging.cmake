# What an installation holds, under CMAKE_INSTALL_PREFIX (/usr), and the Debian package that CPack
# makes of it (scripts/package: build/noctaris_<version>_amd64.deb). The demo program, the
# benchmarks and the tests are not installed.

# The desktop entry, the metainfo and the window's Wayland app id share this name.
set(NOCTARIS_APP_ID io.github.noctaris.Noctaris)
set(NOCTARIS_HOMEPAGE https://github.com/noctaris/noctaris)
set(NOCTARIS_MAINTAINER "Noctaris developers <noctaris@users.noreply.github.com>")
# The release of this version, for the metainfo and the package's changelog (both formats).
set(NOCTARIS_RELEASE_DATE 2026-12-13)
set(NOCTARIS_RELEASE_DATE_RFC2822 "Sun, 13 Dec 2026 12:00:00 +0000")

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
install(FILES ${generated}/${NOCTARIS_APP_ID}.metainfo.xml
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

# Manual pages and the changelog go in gzip'd as Debian wants them: -9, without name or time.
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
configure_file(${packaging}/changelog.in ${generated}/changelog @ONLY)
noctaris_gzip(${generated}/changelog ${generated}/changelog.gz)
add_custom_target(noctaris_gzipped_files ALL DEPENDS ${gzipped_files})
install(FILES ${generated}/man/noctaris.1.gz ${generated}/man/noctaris-cli.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${generated}/man/ja/noctaris.1.gz ${generated}/man/ja/noctaris-cli.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/ja/man1)
install(FILES ${generated}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${packaging}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME noctaris)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${NOCTARIS_MAINTAINER})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${NOCTARIS_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The windows' fonts and Qt's own Japanese texts; Wayland without XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "fonts-ipafont-gothic | fonts-noto-cjk, qt6-translations-l10n, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "white-list junk mail filter for a desktop mail client's mailbox
Noctaris keeps junk mail out of a desktop mail client's inbox by a white list
of sender addresses. It works on the client's mailbox files directly: it moves
the mail of senders that are not on the list to the trash index and lists it,
so that a wrongly caught mail is brought back with one double click, which
registers its sender. It fills the list from the mail already kept, and can
repeat the check on a timer.

The package holds the desktop program noctaris (a Japanese window), the
command line noctaris-cli, and a systemd user unit, noctaris-watch, that runs
the automatic check without the window.")
include(CPack)
