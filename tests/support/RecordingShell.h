#pragma once

#include <string>
#include <vector>

#include "ui/ShellCommands.h"

namespace kadenzo::testing {

// The shell as the views see it: records each command by name ("toggleFloating", "openMainWindow",
// "showAboutPanel", "showSupport", "quit").
class RecordingShell final : public ui::ShellCommands {
 public:
  void toggleFloating() override { calls.emplace_back("toggleFloating"); }
  void openMainWindow() override { calls.emplace_back("openMainWindow"); }
  void showAboutPanel() override { calls.emplace_back("showAboutPanel"); }
  void showSupport() override { calls.emplace_back("showSupport"); }
  void quit() override { calls.emplace_back("quit"); }

  std::vector<std::string> calls;
};

}  // namespace kadenzo::testing
