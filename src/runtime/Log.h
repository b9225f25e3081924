#pragma once

#include <functional>
#include <string_view>

namespace kadenzo::runtime {

// Developer log lines (standard error by default), apart from the event log that users see.
// Thread-safe, also while the program ends (after main returned, while statics are destroyed).
// Never pass secrets: tokens and passwords are not logged anywhere.
//
// Logging never waits for standard error: lines are queued and written by a thread of the
// logger's own. When standard error is not read (a pipe nobody drains) and 1000 lines are queued,
// further lines are dropped, and their count is written once standard error takes lines again.
// At the end of the program, lines still queued are waited for at most half a second.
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

// Replaces where lines go (tests capture them); an empty sink restores standard error. The sink is
// called on the thread that logs, one line at a time, and must not log itself.
using LogSink = std::function<void(LogLevel, std::string_view component, std::string_view message)>;
void setLogSink(LogSink sink);

}  // namespace kadenzo::runtime
