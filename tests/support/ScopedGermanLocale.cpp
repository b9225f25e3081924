/*
 * Switches the whole process to a German locale for the life of an object, compiling that locale
 * with localedef if the build folder does not have it yet. The constructor obtains the folder,
 * saves the current locale, sets LOCPATH and only then calls setlocale, because glibc looks at
 * LOCPATH when it loads a locale. A failure at any of these steps is reported as a test failure,
 * not thrown.
 */
#include "support/ScopedGermanLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <system_error>
#include <unistd.h>

#include "support/BuildPaths.h"
#include "support/ServiceProcess.h"

namespace kadenzo::testing {

namespace {

// Generates the locale under the build folder once; tests running side by side each generate into
// a folder of their own and the first rename wins. Returns the folder for LOCPATH, or none.
std::optional<std::filesystem::path> generatedLocales(std::string* error) {
  const std::filesystem::path folder = std::filesystem::path(KADENZO_BINARY_DIR) / "locales";
  const std::filesystem::path compiled = folder / ScopedGermanLocale::kName;
  std::error_code ec;
  // The finished folder appears only by the rename below, so finding this file in it means the
  // locale is complete.
  if (std::filesystem::exists(compiled / "LC_NUMERIC", ec)) return folder;

  std::filesystem::create_directories(folder, ec);
  const std::filesystem::path staging = folder / (std::string("staging-") + std::to_string(getpid()));
  // Clears what an earlier process with the same pid may have left.
  std::filesystem::remove_all(staging, ec);
  std::filesystem::create_directories(staging, ec);
  const auto result = runCommand({"localedef", "-i", "de_DE", "-f", "UTF-8", (staging / ScopedGermanLocale::kName).string()},
                                 {}, std::chrono::milliseconds(60000));
  // Judged by the file and not by the exit code, since localedef can exit non-zero for mere
  // warnings.
  if (!std::filesystem::exists(staging / ScopedGermanLocale::kName / "LC_NUMERIC", ec)) {
    if (error) *error = "localedef failed (is the locales package installed?): " + result.output;
    std::filesystem::remove_all(staging, ec);
    return std::nullopt;
  }
  // Fails when another process has already put its folder there; the error is ignored because the
  // check below accepts that copy just as well.
  std::filesystem::rename(staging / ScopedGermanLocale::kName, compiled, ec);
  std::filesystem::remove_all(staging, ec);
  if (!std::filesystem::exists(compiled / "LC_NUMERIC", ec)) {
    if (error) *error = "the generated locale could not be moved to " + compiled.string();
    return std::nullopt;
  }
  return folder;
}

}  // namespace

ScopedGermanLocale::ScopedGermanLocale() {
  std::string error;
  const auto folder = generatedLocales(&error);
  if (!folder) {
    ADD_FAILURE() << error;
    return;
  }
  // Kept as a copy, because a later setlocale call may overwrite the string returned here.
  if (const char* current = std::setlocale(LC_ALL, nullptr)) previous_ = current;
  locPath_.emplace("LOCPATH", folder->string());
  active_ = std::setlocale(LC_ALL, kName) != nullptr;
  if (!active_) ADD_FAILURE() << "setlocale(" << kName << ") failed with LOCPATH=" << folder->string();
}

ScopedGermanLocale::~ScopedGermanLocale() {
  std::setlocale(LC_ALL, previous_.empty() ? "C" : previous_.c_str());
}

}  // namespace kadenzo::testing
