#pragma once

#include <functional>
#include <string_view>

namespace kadenzo::runtime {

// Developer log lines (standard error by default), apart from the event log that users see.
// Thread-safe. Never pass secrets: tokens and passwords are not logged anywhere.
enum class LogLevel { info, warning, error };

void log(LogLevel level, std::string_view component, std::string_view message);
inline void logInfo(std::string_view component, std::string_view message) {
  log(LogLevel::info, component, message);
}
inline void logWarning(std::string_view component, std::string_view message) {
  log(LogLevel::warning, component, message);
}
inline void logError(std::string_view component, std::string_view message) {
  log(LogLevel::error, component, message);
}

// Replaces where lines go (tests capture them); an empty sink restores standard error.
using LogSink = std::function<void(LogLevel, std::string_view component, std::string_view message)>;
void setLogSink(LogSink sink);

}  // namespace kadenzo::runtime
