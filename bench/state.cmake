# From a song change to the first Root and Scale control changes of its key leaving the MIDI
# backend, for a song the cloud mirror knows (goal: under 5 ms, the poll interval excluded).
# The fakes of the platform services live in the test support library.
if(TARGET kadenzo_test_support AND TARGET kadenzo_app_composition)
  kadenzo_add_benchmark(kadenzo_state_bench AppStateBench.cpp)
  target_link_libraries(kadenzo_state_bench PRIVATE kadenzo_app_composition kadenzo_test_support)
endif()
