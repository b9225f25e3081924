#pragma once

#include <string>
#include <string_view>

// Texts of the settings page and the support window, as pure functions (no Qt), so tests reach
// them without a window.
namespace kadenzo::ui::texts {

// The panel's opacity 0.35...1 as the whole part of its percentage with "%" (0.57 gives "56%":
// 0.57 × 100 lies just below 57).
[[nodiscard]] std::string opacityText(double opacity);
// The set-up hint of the settings page around the name of the virtual source in use.
[[nodiscard]] std::string sourceSetupHint(std::string_view sourceName);
// The support window's footer: the version hint, or the screenshot hint when the version is empty.
[[nodiscard]] std::string supportVersionHint(std::string_view version);

}  // namespace kadenzo::ui::texts
