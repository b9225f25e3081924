#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace kadenzo::testing {

// Thrown by endTest().
class TestCannotGoOn : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Records `why` as a failure and leaves the test body at once. For a step of a fixture's helper
// that everything after it needs (starting the services, launching the app): an ASSERT there would
// end only the helper, and the test would go on without what it needs (and crash on it). GoogleTest
// reports the exception as a failure of the test; the fixture's teardown still stops whatever the
// test started.
[[noreturn]] inline void endTest(const std::string& why) {
  ADD_FAILURE() << why;
  throw TestCannotGoOn("the test cannot go on after the failure above");
}

}  // namespace kadenzo::testing
