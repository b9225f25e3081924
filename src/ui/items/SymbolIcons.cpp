/*
 * Maps symbol names to single characters of an icon font and loads that font from a file. glyph()
 * and names() read the same constant table, so a new row reaches both without further changes. The
 * characters show as icons only when drawn in the family that fontFamily() returns, which is why
 * addFontFile() checks a loaded file for that family. Nothing here changes after compilation
 * except Qt's own list of application fonts.
 */
#include "ui/items/SymbolIcons.h"

#include <QFile>
#include <QFontDatabase>
#include <QStringList>
#include <array>
#include <utility>

namespace kadenzo::ui {

namespace {

// Symbol name → code point of the Material Icons font (the name of the icon in that font in the
// comment).
constexpr std::array<std::pair<std::string_view, char16_t>, 36> kTable{{
    {"arrow.right", 0xe5c8},                            // arrow_forward
    {"arrow.triangle.2.circlepath", 0xe627},            // sync
    {"arrow.up.left.and.arrow.down.right", 0xf1ce},     // open_in_full
    {"book", 0xea19},                                   // menu_book
    {"cable.connector", 0xefe6},                        // cable
    {"checklist", 0xe6b1},                              // checklist
    {"checkmark", 0xe5ca},                              // check
    {"chevron.down", 0xe5cf},                           // expand_more
    {"cloud", 0xe2bd},                                  // cloud
    {"dial.min", 0xe9e4},                               // speed
    {"doc.on.doc", 0xe14d},                             // content_copy
    {"dot.radiowaves.left.and.right", 0xe51e},          // sensors
    {"envelope.fill", 0xe0be},                          // email
    {"exclamationmark.triangle", 0xf083},               // warning_amber
    {"gearshape", 0xe8b8},                              // settings
    {"hand.point.up.left.fill", 0xe913},                // touch_app
    {"list.bullet.rectangle", 0xe0ee},                  // list_alt
    {"list.number", 0xe242},                            // format_list_numbered
    {"lock.rotation", 0xeade},                          // lock_reset
    {"macwindow.on.rectangle", 0xe8aa},                 // picture_in_picture
    {"magnifyingglass", 0xe8b6},                        // search
    {"message.fill", 0xe0b7},                           // chat
    {"music.note", 0xe405},                             // music_note
    {"number", 0xe9ef},                                 // tag
    {"pause.fill", 0xe034},                             // pause
    {"play.fill", 0xe037},                              // play_arrow
    {"point.3.connected.trianglepath.dotted", 0xe9f4},  // hub
    {"slider.horizontal.3", 0xe429},                    // tune
    {"slider.horizontal.below.rectangle", 0xe260},      // linear_scale
    {"square.stack.3d.up", 0xe53b},                     // layers
    {"tablecells", 0xe265},                             // table_chart
    {"waveform", 0xe1b8},                               // graphic_eq
    {"waveform.and.magnifyingglass", 0xe4fc},           // query_stats
    {"waveform.badge.magnifyingglass", 0xe1d2},         // troubleshoot
    {"waveform.path.ecg", 0xe6e1},                      // show_chart
    {"xmark", 0xe5cd},                                  // close
}};

}  // namespace

// Walks the table from the top and compares whole names byte by byte, so case and every dot count.
// For example, "checkmark" yields the one character U+E5CA, while "Checkmark" yields an empty
// string.
QString SymbolIcons::glyph(const QString& name) {
  const QByteArray key = name.toUtf8();
  // The view borrows the bytes of `key`, so `key` has to stay a named local that outlives the
  // loop; a view of a temporary would dangle.
  const std::string_view wanted(key.constData(), static_cast<std::size_t>(key.size()));
  for (const auto& [symbol, codePoint] : kTable) {
    // One QChar is enough because the table stores char16_t values; a code point above U+FFFF
    // would need a surrogate pair and a wider column.
    if (symbol == wanted) return QString(QChar(codePoint));
  }
  // An empty name ends here as well, since no row has an empty name.
  return {};
}

bool SymbolIcons::addFontFile(const QString& file) {
  if (!QFile::exists(file)) return false;
  const int id = QFontDatabase::addApplicationFont(file);
  // Qt reports a font it could not load as -1, and the test on `id` stops before that value is
  // used for the family lookup. A file that loads under a different family also gives false,
  // though it stays registered.
  return id >= 0 && QFontDatabase::applicationFontFamilies(id).contains(fontFamily());
}

QStringList SymbolIcons::names() {
  QStringList out;
  // The length is passed along because a string_view does not promise a terminating zero.
  for (const auto& entry : kTable) out.push_back(QString::fromUtf8(entry.first.data(), static_cast<qsizetype>(entry.first.size())));
  return out;
}

}  // namespace kadenzo::ui
