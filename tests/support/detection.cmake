# Key detection: fake capture sources, a recording detector delegate, the private PulseAudio
# server and the rendered corpus.
target_sources(kadenzo_test_support PRIVATE ${CMAKE_CURRENT_LIST_DIR}/PulseServer.cpp)
target_link_libraries(kadenzo_test_support PUBLIC kadenzo_detection)
