# What `cmake --install` gives. The CMake package and the pkg-config file find the rest from their own place, so
# the prefix may be chosen at install time, or moved later.

include(CMakePackageConfigHelpers)
include(GNUInstallDirs)

# The companion is private: the library finds it beside itself, and no program links it.
install(TARGETS jex8lyr_64)
install(TARGETS jex8km_64 EXPORT jexkm INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/ TYPE INCLUDE)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/jexkm)
set_target_properties(jex8km_64 PROPERTIES EXPORT_NAME jexkm)
install(EXPORT jexkm NAMESPACE jexkm:: FILE jexkmConfig.cmake DESTINATION ${package_dir})
write_basic_package_version_file(jexkmConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/jexkmConfigVersion.cmake DESTINATION ${package_dir})

file(RELATIVE_PATH libdir_to_includedir ${CMAKE_INSTALL_FULL_LIBDIR} ${CMAKE_INSTALL_FULL_INCLUDEDIR})
configure_file(cmake/jexkm.pc.in jexkm.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/jexkm.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
