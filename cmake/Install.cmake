# What `cmake --install` puts into a prefix for hosts of the shared library:
# the library (versioned, with its import library on Windows), the headers
# such a host includes, zmprobe, a CMake package and a pkg-config file. The
# core, the test programs and their stand-in adapter stay in the build tree.
include(CMakePackageConfigHelpers)

set(ZOLMAR_PUBLIC_HEADERS ${CMAKE_SOURCE_DIR}/include/zolmar/zolmar.h ${CMAKE_SOURCE_DIR}/include/zolmar/IVSRecords.h)
set(ZOLMAR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Zolmar)

install(TARGETS zolmar EXPORT ZolmarTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${ZOLMAR_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zolmar)
if(TARGET zmprobe)
  install(TARGETS zmprobe RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(NOT WIN32)
    # Installed anywhere, zmprobe finds the library of its own prefix.
    file(RELATIVE_PATH bin_to_lib /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
    set_target_properties(zmprobe PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_lib}")
  endif()
endif()

install(EXPORT ZolmarTargets NAMESPACE Zolmar:: DESTINATION ${ZOLMAR_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ZolmarConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/ZolmarConfig.cmake INSTALL_DESTINATION ${ZOLMAR_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/ZolmarConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/ZolmarConfig.cmake ${CMAKE_BINARY_DIR}/ZolmarConfigVersion.cmake
        DESTINATION ${ZOLMAR_CMAKE_DIR})

# The prefix is found from the file's own place, so that the file holds for
# whatever prefix the install is given (`cmake --install --prefix`, a package).
file(RELATIVE_PATH ZOLMAR_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" ZOLMAR_PC_TO_PREFIX "${ZOLMAR_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/zolmar.pc.in ${CMAKE_BINARY_DIR}/zolmar.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/zolmar.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
