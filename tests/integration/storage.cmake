# The Secret Service adapter against a real GNOME Keyring daemon on a private session bus.
kadenzo_add_test(NAME storage_integration_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SecretServiceCredentialStoreTest.cpp
  LIBS kadenzo_persistence kadenzo_platform_storage
  LABELS storage integration)
