#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string_view>

#include "support/WindowPingProbe.h"

namespace kadenzo::testing {

// Checks what a WindowPingProbe measured while something that must not block
// the app's main thread went on (`during` names it in the printed figure): the
// thread kept answering, and its longest stall stayed under 250 ms. On a loaded
// two-core machine the scheduler alone leaves the thread waiting 50 to 110 ms at
// times. A sanitizer build runs the whole app several times slower, so there the
// bound is 500 ms; a freeze for as long as a service holds the app up (seconds)
// is far longer than either.
inline void expectNoMainThreadStall(const WindowPingProbe::Result& stall, std::string_view during) {
  using namespace std::chrono_literals;
  const auto longest = stall.longest();
  std::cout << "longest main-thread stall " << during << ": " << longest.count() / 1000.0 << " ms\n";
  EXPECT_GT(stall.answered(), 10) << "the main thread stopped answering";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  EXPECT_LT(longest, 500ms);
#else
  EXPECT_LT(longest, 250ms);
#endif
}

}  // namespace kadenzo::testing
