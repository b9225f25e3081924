/*
 * Installs a runtime log sink that stores each line it gets, so a test can search them afterwards;
 * one mutex guards the list, as lines may be logged on one thread while another reads.
 */
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "runtime/Log.h"

namespace kadenzo::testing {

// Collects developer log lines ("component: message") while it lives.
class LogCapture {
 public:
  LogCapture() {
    runtime::setLogSink([this](runtime::LogLevel, std::string_view component, std::string_view message) {
      std::lock_guard lock(mutex_);
      lines_.push_back(std::string(component) + ": " + std::string(message));
    });
  }
  // Sets an empty sink, not the one in place before, because the installed lambda holds this
  // object's address.
  ~LogCapture() { runtime::setLogSink({}); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  [[nodiscard]] std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  [[nodiscard]] bool contains(std::string_view fragment) const {
    std::lock_guard lock(mutex_);
    for (const auto& l : lines_) {
      if (l.find(fragment) != std::string::npos) return true;
    }
    return false;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace kadenzo::testing
