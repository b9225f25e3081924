/*
 * Checks that the symbol table and the installed icon font agree, and that an unknown name yields
 * an empty string.
 */
#include "ui/items/SymbolIcons.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QRawFont>

namespace kadenzo::testing {
namespace {

TEST(SymbolIconsTest, TheIconFontHasAGlyphForEverySymbolTheViewsName) {
  QFont font(ui::SymbolIcons::fontFamily());
  font.setPixelSize(24);
  const QRawFont raw = QRawFont::fromFont(font);
  ASSERT_TRUE(raw.isValid());
  // Qt silently substitutes another family for a missing one, so the resolved name is compared
  // before glyphs are looked up.
  ASSERT_EQ(raw.familyName(), ui::SymbolIcons::fontFamily()) << "the icon font is not installed";
  for (const QString& name : ui::SymbolIcons::names()) {
    SCOPED_TRACE(name.toStdString());
    const QString glyph = ui::SymbolIcons::glyph(name);
    ASSERT_EQ(glyph.size(), 1);
    EXPECT_TRUE(raw.supportsCharacter(glyph.at(0)));
  }
  EXPECT_TRUE(ui::SymbolIcons::glyph(QStringLiteral("no.such.symbol")).isEmpty());
}

}  // namespace
}  // namespace kadenzo::testing
