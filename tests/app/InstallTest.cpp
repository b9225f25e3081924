// `cmake --install` into a fresh prefix, as a user installs the application: the binary, a valid
// desktop entry that starts the installed binary and names its icon and its windows' class, and the
// icon theme files; then the installed binary on a private desktop, its windows carrying the icon.

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QString>
#include <QXmlStreamReader>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/AppSession.h"
#include "support/BuildPaths.h"
#include "support/ServiceProcess.h"
#include "support/TempDir.h"

namespace kadenzo::testing {
namespace {

namespace fs = std::filesystem;

// The keys of the entry's [Desktop Entry] group.
std::map<std::string, std::string> desktopEntry(const fs::path& file) {
  std::map<std::string, std::string> keys;
  std::ifstream in(file);
  std::string line;
  bool inGroup = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.front() == '[') {
      inGroup = line == "[Desktop Entry]";
      continue;
    }
    const auto equals = line.find('=');
    if (inGroup && equals != std::string::npos) keys[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return keys;
}

// The program an Exec value starts: its first argument, with the entry's escapes undone (each "\\"
// of a string value, then the double quotes and their backslash escapes).
std::string execProgram(const std::string& exec) {
  std::string value;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    if (exec[i] == '\\' && i + 1 < exec.size() && exec[i + 1] == '\\') ++i;
    value += exec[i];
  }
  std::string program;
  bool quoted = false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (quoted && c == '\\' && i + 1 < value.size()) {
      program += value[++i];
    } else if (!quoted && c == ' ') {
      break;
    } else {
      program += c;
    }
  }
  return program;
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find(separator, start), text.size());
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// The image of size × size in a _NET_WM_ICON value (width, height, then ARGB pixels, repeated).
QImage iconOfSize(const std::vector<std::uint32_t>& property, int size) {
  std::size_t at = 0;
  while (at + 2 <= property.size()) {
    const auto width = property[at];
    const auto height = property[at + 1];
    const std::size_t count = std::size_t{width} * height;
    if (at + 2 + count > property.size()) break;
    if (width == static_cast<std::uint32_t>(size) && height == static_cast<std::uint32_t>(size)) {
      QImage image(size, size, QImage::Format_ARGB32);
      for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) image.setPixel(x, y, property[at + 2 + static_cast<std::size_t>(y * size + x)]);
      }
      return image;
    }
    at += 2 + count;
  }
  return {};
}

// The largest difference of one channel between two images of the same size (non-premultiplied).
int largestDifference(const QImage& a, const QImage& b) {
  const QImage left = a.convertToFormat(QImage::Format_ARGB32);
  const QImage right = b.convertToFormat(QImage::Format_ARGB32);
  int largest = 0;
  for (int y = 0; y < left.height(); ++y) {
    for (int x = 0; x < left.width(); ++x) {
      const QRgb p = left.pixel(x, y);
      const QRgb q = right.pixel(x, y);
      for (const int d : {qAlpha(p) - qAlpha(q), qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) {
        largest = std::max(largest, std::abs(d));
      }
    }
  }
  return largest;
}

TEST(InstallTest, InstallsTheBinaryAValidEntryAndTheIconAndTheInstalledBinaryShowsIt) {
  TempDir folder("kadenzo-install");
  // A blank in the prefix: the entry has to quote the binary's path.
  const fs::path prefix = folder.path() / "my apps";
  const auto install = runCommand({KADENZO_CMAKE_COMMAND, "--install", KADENZO_BINARY_DIR, "--prefix", prefix.string()},
                                  {}, std::chrono::seconds(120));
  ASSERT_EQ(install.exitCode, 0) << install.output;

  const fs::path binary = prefix / "bin" / "kadenzo";
  ASSERT_TRUE(fs::is_regular_file(binary));
  EXPECT_NE(fs::status(binary).permissions() & fs::perms::owner_exec, fs::perms::none);

  // One desktop entry, valid, naming the installed binary and an installed icon.
  std::vector<fs::path> entries;
  for (const auto& file : fs::directory_iterator(prefix / "share" / "applications")) entries.push_back(file.path());
  ASSERT_EQ(entries.size(), 1u);
  const fs::path entryFile = entries.front();
  EXPECT_EQ(entryFile.extension(), ".desktop");
  const auto validation = runCommand({"desktop-file-validate", entryFile.string()});
  EXPECT_EQ(validation.exitCode, 0) << validation.output;
  EXPECT_EQ(validation.output, "") << "no errors, no warnings, no hints";

  auto entry = desktopEntry(entryFile);
  EXPECT_EQ(entry["Type"], "Application");
  EXPECT_EQ(entry["Name"], "Kadenzo");
  EXPECT_FALSE(entry["Comment"].empty());
  const auto categories = split(entry["Categories"], ';');
  EXPECT_TRUE(contains(categories, "AudioVideo") && contains(categories, "Audio")) << entry["Categories"];
  EXPECT_EQ(fs::path(execProgram(entry["Exec"])), binary) << entry["Exec"];

  const std::string icon = entry["Icon"];
  ASSERT_FALSE(icon.empty());
  EXPECT_EQ(entryFile.stem().string(), icon) << "the entry and its icon go by one name";
  const fs::path hicolor = prefix / "share" / "icons" / "hicolor";
  QFile svg(QString::fromStdString((hicolor / "scalable" / "apps" / (icon + ".svg")).string()));
  ASSERT_TRUE(svg.open(QIODevice::ReadOnly)) << "no scalable icon";
  QXmlStreamReader xml(&svg);
  ASSERT_TRUE(xml.readNextStartElement());
  EXPECT_EQ(xml.name().toString(), QStringLiteral("svg"));
  EXPECT_FALSE(xml.attributes().value(QStringLiteral("viewBox")).isEmpty());
  while (!xml.atEnd()) xml.readNext();
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  std::map<int, QImage> pngs;
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    SCOPED_TRACE(size);
    const fs::path file = hicolor / (std::to_string(size) + "x" + std::to_string(size)) / "apps" / (icon + ".png");
    QImage png(QString::fromStdString(file.string()));
    ASSERT_EQ(png.size(), QSize(size, size)) << file;
    png = png.convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(png.pixel(size / 2, size / 2)), 255) << "drawn in the middle";
    EXPECT_EQ(qAlpha(png.pixel(0, 0)), 0) << "transparent in the corner";
    pngs[size] = png;
  }

  // The installed binary starts on a desktop of its own, and its windows carry the same icon, with
  // the class that the entry names for docks to group them by.
  std::string error;
  AppSession::Options options;
  options.binary = binary;
  options.environment["JACK_NO_START_SERVER"] = "1";
  const auto session = AppSession::start(options, &error);
  ASSERT_TRUE(session) << error;
  ASSERT_TRUE(session->launch(&error)) << error;
  const auto main = session->findWindow(AppSession::kMainWindowTitle);
  ASSERT_TRUE(main);
  const auto iconProperty = session->cardinals(*main, "_NET_WM_ICON");
  ASSERT_FALSE(iconProperty.empty()) << "the main window has no icon";
  for (const int size : {16, 32, 48}) {
    SCOPED_TRACE(size);
    const QImage shown = iconOfSize(iconProperty, size);
    ASSERT_EQ(shown.size(), QSize(size, size));
    EXPECT_LE(largestDifference(shown, pngs[size]), 2);
  }
  const auto windowClass = session->wmClass(*main);
  ASSERT_EQ(windowClass.size(), 2u);
  EXPECT_EQ(windowClass[1], entry["StartupWMClass"]);
  EXPECT_TRUE(session->quit());
}

// The main window's tab bar as the screen shows it: its symbols come from the icon font. The pointer
// rests outside the window first, so that nothing is drawn hovered.
QImage tabBarOnScreen(AppSession& session) {
  const auto main = session.findWindow(AppSession::kMainWindowTitle);
  if (!main) return {};
  session.xdotool({"mousemove", "0", "0"});
  const QRect client = session.geometry(*main);
  // Below the menu bar: the tabs, which stand 14 points below the content's top edge (and above the
  // page, whose texts and pulsing badge may change meanwhile).
  const QRect strip(client.x(), client.y() + 35, client.width(), 40);
  QImage last;
  // Drawn once the image stays the same (the first frames may still be coming).
  waitUntil(
      [&] {
        const QImage now = session.capture(strip);
        const bool same = !now.isNull() && now == last;
        last = now;
        return same;
      },
      std::chrono::seconds(10), std::chrono::milliseconds(200));
  return last;
}

// A machine without the icon font package: the installed copy brings the font and loads it from
// where it is installed, so its symbols look as they do with the package. (The system's copy of the
// font is hidden from the app by a font configuration of the test's own.)
TEST(InstallTest, TheInstalledBinaryDrawsItsSymbolsWithTheFontItBrings) {
  TempDir folder("kadenzo-install-font");
  const fs::path prefix = folder.path() / "prefix";
  const auto install = runCommand({KADENZO_CMAKE_COMMAND, "--install", KADENZO_BINARY_DIR, "--prefix", prefix.string()},
                                  {}, std::chrono::seconds(120));
  ASSERT_EQ(install.exitCode, 0) << install.output;

  const fs::path fontConfig = folder.path() / "fonts.conf";
  {
    std::ofstream out(fontConfig);
    out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n"
           "  <include>/etc/fonts/fonts.conf</include>\n"
           "  <cachedir>" << (folder.path() / "font-cache").string() << "</cachedir>\n"
           "  <selectfont><rejectfont><glob>/usr/share/fonts/*/material-design-icons-iconfont/*</glob></rejectfont>"
           "</selectfont>\n</fontconfig>\n";
  }
  const auto tabBar = [&](bool systemFontHidden) {
    std::string error;
    AppSession::Options options;
    options.binary = prefix / "bin" / "kadenzo";
    options.environment["JACK_NO_START_SERVER"] = "1";
    if (systemFontHidden) options.environment["FONTCONFIG_FILE"] = fontConfig.string();
    const auto session = AppSession::start(options, &error);
    EXPECT_TRUE(session) << error;
    if (!session) return QImage();
    EXPECT_TRUE(session->launch(&error)) << error;
    QImage shown = tabBarOnScreen(*session);
    EXPECT_TRUE(session->quit());
    return shown;
  };
  const QImage withPackage = tabBar(false);
  const QImage without = tabBar(true);
  ASSERT_FALSE(withPackage.isNull());
  ASSERT_EQ(without.size(), withPackage.size());
  if (without != withPackage) {
    // Kept past the test's folder for whoever reads the failure.
    const fs::path kept = fs::temp_directory_path() / "kadenzo-install-tab-bar";
    without.save(QString::fromStdString(kept.string() + "-without-package.png"));
    withPackage.save(QString::fromStdString(kept.string() + "-with-package.png"));
    ADD_FAILURE() << "the tab bar's symbols differ without the font package: " << kept.string() << "-*.png";
  }
}

}  // namespace
}  // namespace kadenzo::testing
