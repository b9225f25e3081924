#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <string_view>
#include <vector>

namespace kadenzo::ui {

// UTF-8 texts of the services to and from Qt's strings.
[[nodiscard]] inline QString qt(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}
[[nodiscard]] inline std::string utf8(const QString& text) { return text.toStdString(); }

[[nodiscard]] inline QStringList qtList(const std::vector<std::string>& lines) {
  QStringList out;
  out.reserve(static_cast<qsizetype>(lines.size()));
  for (const auto& line : lines) out.push_back(qt(line));
  return out;
}

}  // namespace kadenzo::ui
