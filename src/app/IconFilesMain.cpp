// Writes the application icon as icon theme files: `kadenzo_icon_files <folder> <icon name>` puts
// <folder>/hicolor/scalable/apps/<icon name>.svg and <folder>/hicolor/<n>x<n>/apps/<icon name>.png
// for every size of ui::AppMark::kIconSizes. Used by the build; exits non-zero when a file cannot
// be written.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <cstdio>

#include "ui/items/AppMark.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <folder> <icon name>\n", argv[0]);
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/hicolor");
  const QString name = QString::fromLocal8Bit(argv[2]);

  const QString scalable = folder + QStringLiteral("/scalable/apps");
  QFile svg(scalable + QLatin1Char('/') + name + QStringLiteral(".svg"));
  if (!QDir().mkpath(scalable) || !svg.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      svg.write(kadenzo::ui::AppMark::iconSvg()) < 0 || !svg.flush()) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(svg.fileName()));
    return 1;
  }
  for (const int size : kadenzo::ui::AppMark::kIconSizes) {
    const QString apps = folder + QStringLiteral("/%1x%1/apps").arg(size);
    const QString file = apps + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!QDir().mkpath(apps) || !kadenzo::ui::AppMark::icon(size).save(file, "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
      return 1;
    }
  }
  return 0;
}
