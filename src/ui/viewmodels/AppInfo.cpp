/*
 * Serves build-time constants and fixed wording to QML. The getters are static and build their
 * value anew from macros or literals, which suits CONSTANT properties: the values stay the same
 * while the program runs, so no change signal is needed. The footer and the contact cards call the
 * other getters instead of reading the macros again.
 */
#include "ui/viewmodels/AppInfo.h"

#include <QColor>
#include <QVariantMap>

#include "UiDeployment.h"
#include "ui/QtText.h"
#include "ui/texts/SettingsTexts.h"

namespace kadenzo::ui {

QString AppInfo::version() { return QStringLiteral(KADENZO_VERSION_TEXT); }

QString AppInfo::aboutCredit() { return QString::fromUtf8(KADENZO_DEPLOYMENT_ABOUT_CREDIT); }

QString AppInfo::aboutDescription() {
  return QStringLiteral("\n\n三级基调决策（手动 → 云端曲库 → AI 实时分析），\n通过虚拟 MIDI 源驱动修音插件。");
}

QString AppInfo::supportWeChatID() { return QString::fromUtf8(KADENZO_DEPLOYMENT_SUPPORT_WECHAT_ID); }

QString AppInfo::supportEmail() { return QString::fromUtf8(KADENZO_DEPLOYMENT_SUPPORT_EMAIL); }

// The version makes a round trip through UTF-8 because the text helpers work without Qt types.
QString AppInfo::supportVersionHint() { return qt(texts::supportVersionHint(utf8(version()))); }

QVariantList AppInfo::supportContacts() {
  auto card = [](const char* icon, QColor from, QColor to, const QString& title, const QString& value, const QString& hint) {
    return QVariantMap{{QStringLiteral("icon"), QString::fromLatin1(icon)},
                       {QStringLiteral("colors"), QVariantList{from, to}},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("value"), value},
                       {QStringLiteral("hint"), hint}};
  };
  // Both cards are listed even if the build leaves a value empty, so a view meets an empty value,
  // not a shorter list.
  return {
      card("message.fill", QColor::fromRgbF(0.20f, 0.80f, 0.42f), QColor::fromRgbF(0.03f, 0.62f, 0.33f),
           QStringLiteral("微信"), supportWeChatID(), QStringLiteral("加好友时备注一下「Kadenzo」")),
      card("envelope.fill", QColor::fromRgbF(0.36f, 0.64f, 1.0f), QColor::fromRgbF(0.20f, 0.40f, 0.92f),
           QStringLiteral("邮箱"), supportEmail(), QStringLiteral("崩溃日志、截图、需求都可以发这里")),
  };
}

}  // namespace kadenzo::ui
