#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kadenzo::testing {

// The whole content of a file as bytes; empty when it cannot be read.
inline std::string fileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

}  // namespace kadenzo::testing
