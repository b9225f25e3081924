# Media monitoring: fakes of the monitor's services, a scriptable MPRIS player and mpv on a
# private bus, and a private X display with a window manager. Also on the bus: a Secret Service
# that holds its calls open, and one that keeps its items in memory and asks to unlock them.
pkg_check_modules(KADENZO_TEST_MEDIA_SDBUS REQUIRED IMPORTED_TARGET libsystemd)
target_sources(kadenzo_test_support PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/BusPeer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FakeMediaPlatform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FakeMprisPlayer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HeldSecretService.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MpvPlayer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SecretServiceStandIn.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XvfbSession.cpp)
target_link_libraries(kadenzo_test_support PUBLIC kadenzo_media PRIVATE PkgConfig::KADENZO_TEST_MEDIA_SDBUS)
