/*
 * Defines the empty sync state and builds the text describing a cloud match.
 */
#include "models/Records.h"

namespace kadenzo {

const SyncState SyncState::empty{};

std::string CloudMatch::detail() const {
  if (kind == Kind::exact) return "云端精准匹配";
  return "云端模糊匹配（编辑距离 " + std::to_string(distance) + "）";
}

}  // namespace kadenzo
