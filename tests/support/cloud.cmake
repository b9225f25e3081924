# The local stand-in of the cloud table service (an HTTP server on 127.0.0.1).
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_sources(kadenzo_test_support PRIVATE ${CMAKE_CURRENT_LIST_DIR}/CloudStandIn.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FakeHttpTransport.cpp)
target_link_libraries(kadenzo_test_support PUBLIC nlohmann_json::nlohmann_json kadenzo_cloud PRIVATE PkgConfig::CPP_HTTPLIB)
