# What `cmake --install` lays down: libraries, headers, programs, and the files by which builds find them.

include(CMakePackageConfigHelpers)

# The Windows-named headers get a root of their own, so that they are not on everybody's include path.
set(compat_headers ${CMAKE_INSTALL_INCLUDEDIR}/ravor-compat)
set(package_files ${CMAKE_INSTALL_LIBDIR}/cmake/RAVor)

# The installed tree can be moved.
file(RELATIVE_PATH bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set_target_properties(ravor PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(ravor-call vuder-server PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_lib}")

install(TARGETS vuder EXPORT RAVorTargets INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS ravor EXPORT RAVorTargets INCLUDES DESTINATION ${compat_headers})
install(TARGETS ravor-call vuder-server)
install(DIRECTORY include/ravor transport/include/vuder TYPE INCLUDE)
install(DIRECTORY compat/include/ DESTINATION ${compat_headers})

install(EXPORT RAVorTargets NAMESPACE RAVor:: DESTINATION ${package_files})
write_basic_package_version_file(RAVorConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES cmake/RAVorConfig.cmake ${PROJECT_BINARY_DIR}/RAVorConfigVersion.cmake DESTINATION ${package_files})

file(RELATIVE_PATH pkgconfig_to_include ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_FULL_INCLUDEDIR})
configure_file(cmake/ravor.pc.in ravor.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/ravor.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
