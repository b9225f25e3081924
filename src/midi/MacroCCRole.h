#pragma once

#include <optional>
#include <string_view>

namespace kadenzo {

// Which control change a calibration sweep drives: the Root (Key knob) or the Scale controller.
// Raw values "root" and "scale".
enum class MacroCCRole { root, scale };

[[nodiscard]] constexpr std::string_view rawValue(MacroCCRole role) noexcept {
  return role == MacroCCRole::root ? "root" : "scale";
}

[[nodiscard]] constexpr std::optional<MacroCCRole> macroCCRoleFromRawValue(std::string_view raw) noexcept {
  if (raw == "root") return MacroCCRole::root;
  if (raw == "scale") return MacroCCRole::scale;
  return std::nullopt;
}

}  // namespace kadenzo
