#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kadenzo {

// Runs a player-control script given as source text and returns its result as text. The media
// monitor keeps its two player queries in the desktop scripting language of the system it was
// first written for; a system without that language answers none to every script.
//
// Threads: main thread; a call blocks until the script has finished.
class ScriptRunner {
 public:
  virtual ~ScriptRunner() = default;

  // None when the script cannot be compiled or run, or its result has no text value.
  [[nodiscard]] virtual std::optional<std::string> run(std::string_view source) = 0;
};

}  // namespace kadenzo
