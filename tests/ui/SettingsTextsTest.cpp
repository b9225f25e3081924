/*
 * Compares the settings page's text builders with exact strings, for the opacity percentage, the
 * source setup hint and the support version hint.
 */
#include "ui/texts/SettingsTexts.h"

#include <gtest/gtest.h>

namespace kadenzo::testing {
namespace {

TEST(SettingsTextsTest, OpacityIsTheWholePartOfItsPercentage) {
  struct Case {
    double opacity;
    // 0.57 reads 56% because 0.57 * 100 lies just under 57 in binary and the fraction is cut.
    const char* text;
  } cases[] = {{0.35, "35%"}, {0.999, "99%"}, {0.57, "56%"}, {1.0, "100%"}, {0.2, "20%"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opacity);
    EXPECT_EQ(ui::texts::opacityText(c.opacity), c.text);
  }
}

TEST(SettingsTextsTest, HintsAroundTheirValues) {
  EXPECT_EQ(ui::texts::sourceSetupHint("Kadenzo"),
            "在 Studio One「选项 → 外部设备 → 添加新建键盘」里把「接收自」选为「Kadenzo」、通道勾 1，再把这套 CC 学到宏控制旋钮上。");
  EXPECT_EQ(ui::texts::supportVersionHint(""), "反馈时附上截图会更快定位。");
  EXPECT_EQ(ui::texts::supportVersionHint("1.4.0 (beta)"), "反馈时附上版本号会更快定位：Kadenzo 1.4.0 (beta)");
}

}  // namespace
}  // namespace kadenzo::testing
