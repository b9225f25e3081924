# The user guide's screenshots: `cmake --build build --target docs_screenshots` renders the panel
# and the main window's tabs from the real views and writes them, scaled and compressed, to
# docs/screenshots/ in the source tree (commit them with the README that shows them).
add_executable(kadenzo_docs_screenshots ${CMAKE_CURRENT_LIST_DIR}/DocsScreenshots.cpp)
target_link_libraries(kadenzo_docs_screenshots PRIVATE kadenzo_ui_test_support GTest::gtest nlohmann_json::nlohmann_json)
kadenzo_target_warnings(kadenzo_docs_screenshots)
add_custom_target(docs_screenshots
  COMMAND ${CMAKE_COMMAND} -E env KADENZO_SCREENSHOT_DIR=${PROJECT_SOURCE_DIR}/docs/screenshots
          $<TARGET_FILE:kadenzo_docs_screenshots>
  DEPENDS kadenzo_docs_screenshots
  COMMENT "Rendering the user guide's screenshots to ${PROJECT_SOURCE_DIR}/docs/screenshots"
  VERBATIM)
