#include "runtime/Log.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace kadenzo::runtime {

namespace {
std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}
LogSink& sink() {
  static LogSink s;
  return s;
}
const char* levelName(LogLevel level) {
  switch (level) {
    case LogLevel::info: return "info";
    case LogLevel::warning: return "warning";
    case LogLevel::error: return "error";
  }
  return "info";
}
}  // namespace

void log(LogLevel level, std::string_view component, std::string_view message) {
  std::lock_guard lock(sinkMutex());
  if (sink()) {
    sink()(level, component, message);
    return;
  }
  const std::string line = "[kadenzo] " + std::string(levelName(level)) + " " + std::string(component) +
                           ": " + std::string(message) + "\n";
  std::fputs(line.c_str(), stderr);
}

void setLogSink(LogSink s) {
  std::lock_guard lock(sinkMutex());
  sink() = std::move(s);
}

}  // namespace kadenzo::runtime
