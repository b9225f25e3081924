/*
 * Builds the settings and support texts by joining fixed wording with the caller's value.
 */
#include "ui/texts/SettingsTexts.h"

#include "ui/texts/ViewTexts.h"

namespace kadenzo::ui::texts {

// Unlike fractionPercentText, this adds nothing to the product before it is truncated.
std::string opacityText(double opacity) { return percentText(opacity * 100.0); }

std::string sourceSetupHint(std::string_view sourceName) {
  return "在 Studio One「选项 → 外部设备 → 添加新建键盘」里把「接收自」选为「" + std::string(sourceName) +
         "」、通道勾 1，再把这套 CC 学到宏控制旋钮上。";
}

std::string supportVersionHint(std::string_view version) {
  if (version.empty()) return "反馈时附上截图会更快定位。";
  return "反馈时附上版本号会更快定位：Kadenzo " + std::string(version);
}

}  // namespace kadenzo::ui::texts
