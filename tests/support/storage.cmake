# Local storage: fakes of the settings and credential stores (header only) and the keyring daemon.
target_sources(kadenzo_test_support PRIVATE ${CMAKE_CURRENT_LIST_DIR}/KeyringDaemon.cpp)
