# The cloud layer's HTTPS client on libcurl.
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
kadenzo_library(NAME kadenzo_platform_cloud
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CurlHttpTransport.cpp
  PUBLIC_LIBS kadenzo_cloud
  PRIVATE_LIBS PkgConfig::CURL)
