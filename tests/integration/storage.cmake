# The Secret Service adapter against a real GNOME Keyring daemon on a private session bus. A GLib
# critical warning (a library used against its contract) ends the test program.
pkg_check_modules(KADENZO_ITEST_GIO REQUIRED IMPORTED_TARGET gio-2.0)
kadenzo_add_test(NAME storage_integration_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SecretServiceCredentialStoreTest.cpp
  LIBS kadenzo_persistence kadenzo_platform_storage PkgConfig::KADENZO_ITEST_GIO
  ENVIRONMENT G_DEBUG=fatal-criticals
  LABELS storage integration)
