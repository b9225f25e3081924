# Linux stand-ins for local storage: the user's folders, the settings file, the Secret Service and
# the lock that keeps one running copy per profile.
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)

kadenzo_library(NAME kadenzo_platform_storage
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/FileSettingsBackend.cpp
    ${CMAKE_CURRENT_LIST_DIR}/InstanceLock.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SecretServiceCredentialStore.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UserDirectories.cpp
  PUBLIC_LIBS kadenzo_runtime
  PRIVATE_LIBS PkgConfig::LIBSECRET nlohmann_json::nlohmann_json ICU::uc)
