# What `cmake --install` puts in place, and the .deb that CPack builds from it.
include(GNUInstallDirs)

# The service files name the installed program, so they are written at install time, when
# the prefix is known (`cmake --install --prefix`, or /usr inside the .deb).
install(CODE "
  set(VARNEL_INSTALL_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  configure_file(\"${CMAKE_SOURCE_DIR}/resources/linux/org.varnel.Varnel.service.in\"
                 \"${CMAKE_BINARY_DIR}/linux/org.varnel.Varnel.service\" @ONLY)
  configure_file(\"${CMAKE_SOURCE_DIR}/resources/linux/varnel.service.in\"
                 \"${CMAKE_BINARY_DIR}/linux/varnel.service\" @ONLY)
")

install(TARGETS varnel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS varnel-headless RUNTIME DESTINATION ${VARNEL_PRIVATE_LIBDIR})
install(TARGETS varnel-sound LIBRARY DESTINATION ${VARNEL_PRIVATE_LIBDIR})
if(TARGET varnel-machine)
  install(TARGETS varnel-machine RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES resources/linux/org.varnel.Varnel.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES resources/linux/org.varnel.Varnel.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES resources/linux/varnel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/linux/org.varnel.Varnel.service
        DESTINATION ${CMAKE_INSTALL_DATADIR}/dbus-1/services)
# systemd looks for user units under the prefix's lib/, never lib/<multiarch>/.
install(FILES ${CMAKE_BINARY_DIR}/linux/varnel.service DESTINATION lib/systemd/user)
install(DIRECTORY resources/demo/ DESTINATION ${CMAKE_INSTALL_DATADIR}/varnel/demo)
install(FILES docs/machine-simulator.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnel)
set(CPACK_PACKAGE_VENDOR "Varnel developers")
set(CPACK_PACKAGE_CONTACT "Varnel developers <varnel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "DNC communication server for CNC machine tools")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The Qt 6 and libmicrohttpd libraries come from the linked objects; the platform plugins,
# the journal's SQLite driver and the sound back end are loaded at run time, so they are
# named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, dbus, libqt6sql6-sqlite")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gstreamer1.0-plugins-base")
include(CPack)
