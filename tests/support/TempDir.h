#pragma once

#include <filesystem>
#include <string_view>

namespace kadenzo::testing {

// A fresh folder under the system's temporary directory, removed with everything in it when the
// object goes away.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "kadenzo-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace kadenzo::testing
