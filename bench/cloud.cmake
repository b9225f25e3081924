# A full cloud sync from the local stand-in against the bare download of the same pages.
# The stand-in lives in the test support library, so this program needs the tests to be built.
if(TARGET kadenzo_test_support AND TARGET kadenzo_storage AND TARGET kadenzo_persistence)
  kadenzo_add_benchmark(kadenzo_cloud_bench CloudSyncBench.cpp)
  target_link_libraries(kadenzo_cloud_bench PRIVATE kadenzo_cloud kadenzo_platform_cloud kadenzo_storage
                        kadenzo_persistence kadenzo_test_support)
endif()
