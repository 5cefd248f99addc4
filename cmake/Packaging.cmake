# `cpack -G DEB` in a build tree: one Debian package of what the install
# rules put into a prefix, under /usr. The runtime packages it needs (libc,
# the C++ runtime, OpenSSL's libcrypto, zlib) are read from the binaries by
# dpkg-shlibdeps, so Depends names them as the building system's Debian does.
set(CPACK_PACKAGE_NAME zolmar)
set(CPACK_PACKAGE_VENDOR Quenor)
set(CPACK_PACKAGE_CONTACT "Zolmar developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Cuts surveillance audio and video streams and recorded files into frames")
set(CPACK_PACKAGE_DESCRIPTION
    "The Zolmar shared library with the headers of its C interface, its CMake package and pkg-config file, and the command-line host zmprobe.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# zmprobe needs the library of this very package.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
include(CPack)
