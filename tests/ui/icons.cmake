# The application's mark (tray icon and application icon) rendered for looking at.
list(APPEND KADENZO_UI_RENDER_SOURCES ${CMAKE_CURRENT_LIST_DIR}/IconRenders.cpp)
list(APPEND KADENZO_UI_RENDER_LIBS kadenzo_shell)
