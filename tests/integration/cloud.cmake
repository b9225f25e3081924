# The cloud client and sync over real HTTP against the local cloud stand-in.
kadenzo_add_test(NAME cloud_http_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FeishuTableClientHttpTest.cpp
  LIBS kadenzo_cloud kadenzo_platform_cloud
  LABELS cloud integration)
