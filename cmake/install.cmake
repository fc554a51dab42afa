# Installation: the shared library, the public headers, a CMake package
# (find_package(orv) gives the imported target orv::orv) and a pkg-config
# file orv.pc.
include(CMakePackageConfigHelpers)

set(ORV_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/orv)

install(TARGETS orv EXPORT orvTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/orv
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")

install(EXPORT orvTargets NAMESPACE orv:: FILE orvTargets.cmake DESTINATION ${ORV_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/orvConfig.cmake.in
  ${PROJECT_BINARY_DIR}/orvConfig.cmake
  INSTALL_DESTINATION ${ORV_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/orvConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/orvConfig.cmake ${PROJECT_BINARY_DIR}/orvConfigVersion.cmake
  DESTINATION ${ORV_INSTALL_CMAKEDIR})

# The prefix is taken at install time, so one build installs anywhere: the
# placeholder survives the configure-time pass and is filled in by the install.
set(ORV_PC_PREFIX "@ORV_PC_PREFIX@")
configure_file(${CMAKE_CURRENT_LIST_DIR}/orv.pc.in ${PROJECT_BINARY_DIR}/orv.pc.in @ONLY)
install(CODE "
  set(ORV_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${PROJECT_BINARY_DIR}/orv.pc.in\" \"${PROJECT_BINARY_DIR}/orv.pc.installed\" @ONLY)
  file(INSTALL \"${PROJECT_BINARY_DIR}/orv.pc.installed\"
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\"
       RENAME orv.pc)
")

# The host and our two plug-ins, so that an installed prefix runs a driver
# without the build tree: orv-host in bin/, the binding and the simulator in
# lib/orv/controlSystems and lib/orv/devices (the folders to name in
# "ORV_CONTROL_SYSTEMS" and "ORV_DEVICES"). Each finds liborv.so through its
# run path. The targets are defined after this file is read, hence the
# deferred call.
set(ORV_INSTALL_CONTROL_SYSTEMS_DIR ${CMAKE_INSTALL_LIBDIR}/orv/controlSystems)
set(ORV_INSTALL_DEVICES_DIR ${CMAKE_INSTALL_LIBDIR}/orv/devices)

function(orv_install_programs)
  if(TARGET orv-host)
    set_target_properties(orv-host PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
    install(TARGETS orv-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
  foreach(plugin MemoryOrvControlSystem SimulatorOrvDevice)
    if(TARGET ${plugin})
      set_target_properties(${plugin} PROPERTIES INSTALL_RPATH "$ORIGIN/../..")
    endif()
  endforeach()
  if(TARGET MemoryOrvControlSystem)
    install(TARGETS MemoryOrvControlSystem LIBRARY DESTINATION ${ORV_INSTALL_CONTROL_SYSTEMS_DIR})
  endif()
  if(TARGET SimulatorOrvDevice)
    install(TARGETS SimulatorOrvDevice LIBRARY DESTINATION ${ORV_INSTALL_DEVICES_DIR})
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL orv_install_programs)
