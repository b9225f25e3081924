#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "media/ScriptRunner.h"

namespace kadenzo {

// Linux has no desktop scripting language that the media monitor's player scripts are written
// in, so every script answers none and the monitor goes on to the window titles.
//
// Threads: any.
class NoScriptRunner final : public ScriptRunner {
 public:
  [[nodiscard]] std::optional<std::string> run(std::string_view /*source*/) override { return std::nullopt; }
};

}  // namespace kadenzo
