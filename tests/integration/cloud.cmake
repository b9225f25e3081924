find_package(SQLite3 REQUIRED)

# The cloud client and sync over real HTTP against the local cloud stand-in.
kadenzo_add_test(NAME cloud_http_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FeishuTableClientHttpTest.cpp
  LIBS kadenzo_cloud kadenzo_platform_cloud
  LABELS cloud integration)

# The sync manager's work crosses threads (its workers, the stand-in's server threads, the main queue).
kadenzo_add_test(NAME cloud_sync_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FeishuSyncManagerTest.cpp
  LIBS kadenzo_cloud kadenzo_platform_cloud kadenzo_storage kadenzo_persistence SQLite::SQLite3
  LABELS cloud integration threads)

# The cloud secret when the session bus has no Secret Service (two runs of the application state
# on one profile), and on a Secret Service stand-in.
kadenzo_add_test(NAME cloud_secret_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CloudSecretTest.cpp
  LIBS kadenzo_app_composition kadenzo_platform_storage
  LABELS cloud integration)
