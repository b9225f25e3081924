#pragma once

#include <QDir>
#include <QString>
#include <cstdlib>

namespace kadenzo::testing {

// Where a render of a view goes: `name` in the folder named by KADENZO_RENDER_DIR (created when
// needed), or in the current folder.
inline QString renderPath(const QString& name) {
  const char* folder = std::getenv("KADENZO_RENDER_DIR");
  const QString dir = folder && *folder ? QString::fromLocal8Bit(folder) : QStringLiteral(".");
  QDir().mkpath(dir);
  return dir + QLatin1Char('/') + name;
}

}  // namespace kadenzo::testing
