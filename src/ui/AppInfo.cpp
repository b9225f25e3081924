/*
 * Hands out texts fixed at compile time: version and credit come from macros, the description from
 * a literal here.
 */
#include "ui/AppInfo.h"

#include "UiDeployment.h"

namespace kadenzo::ui {

QString AppInfo::version() { return QStringLiteral(KADENZO_VERSION_TEXT); }

QString AppInfo::aboutCredit() { return QString::fromUtf8(KADENZO_DEPLOYMENT_ABOUT_CREDIT); }

QString AppInfo::aboutDescription() {
  return QStringLiteral("\n\n三级基调决策（手动 → 云端曲库 → AI 实时分析），\n通过虚拟 MIDI 源驱动修音插件。");
}

}  // namespace kadenzo::ui
