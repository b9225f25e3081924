# The application's main thread while it mirrors the cloud library: the real binary on a private
# desktop against the local stand-in. Needs the tests' support (stand-in, desktop session) and
# the application.
if(TARGET kadenzo_ui_test_support AND TARGET kadenzo_window_probe AND TARGET kadenzo)
  kadenzo_add_benchmark(kadenzo_library_bench LibraryBench.cpp)
  target_link_libraries(kadenzo_library_bench PRIVATE kadenzo_ui_test_support kadenzo_window_probe
                        kadenzo_persistence kadenzo_platform_storage kadenzo_storage)
  add_dependencies(kadenzo_library_bench kadenzo)
endif()
