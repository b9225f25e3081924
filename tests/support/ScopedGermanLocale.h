#pragma once

#include <optional>
#include <string>

#include "support/ScopedEnvironment.h"

namespace kadenzo::testing {

// Switches this process's C locale to de_DE.UTF-8 (a comma as the decimal separator) while the
// object lives, as a desktop application does when it takes its locale from a German user's
// environment; restores the previous locale afterwards. The locale is generated with localedef
// (from the `locales` package) into the build folder on first use and found through LOCPATH, so
// no system locale needs to be installed. A test fails when it cannot be generated.
//
// Threads: the C locale is process-wide; make this before starting work that formats numbers.
class ScopedGermanLocale {
 public:
  static constexpr const char* kName = "de_DE.UTF-8";

  ScopedGermanLocale();
  ~ScopedGermanLocale();
  ScopedGermanLocale(const ScopedGermanLocale&) = delete;
  ScopedGermanLocale& operator=(const ScopedGermanLocale&) = delete;

  [[nodiscard]] bool active() const { return active_; }

 private:
  std::optional<ScopedEnvironment> locPath_;
  std::string previous_;
  bool active_ = false;
};

}  // namespace kadenzo::testing
