#pragma once

class QApplication;

namespace kadenzo::ui {

// The look of every window: the dark colour scheme (whatever the desktop uses), the Fusion style
// for Qt Quick controls, and fonts with CJK coverage. Call after creating the application object,
// before any window.
void applyDesktopLook(QApplication& app);

}  // namespace kadenzo::ui
