# What the Windows build needs beyond the common part: the crypto back end
# (CNG unless OpenSSL is at hand), and running its programs under wine when
# cross-building on another system.
find_package(OpenSSL COMPONENTS Crypto)
if(OPENSSL_FOUND)
  set(ZOLMAR_CRYPTO_CNG OFF)
else()
  set(ZOLMAR_CRYPTO_CNG ON)
endif()

# Programs and DLLs side by side, as installed: a program finds zolmar.dll
# beside it, and the tests' stand-in adapter sits beside the library code.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(ZOLMAR_WINE NAMES wine64 wine PATHS /usr/lib/wine REQUIRED)
  set(ZOLMAR_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE @ONLY)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
endif()
