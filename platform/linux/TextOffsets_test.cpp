#include "platform/linux/TextOffsets.h"

#include <gtest/gtest.h>

namespace quen {
namespace {

TEST(TextOffsets, applicationsPickTheirUnit) {
  struct Case {
    const char16_t* toolkit;
    const char16_t* app;
    OffsetUnit unit;
  };
  const Case cases[] = {
      {u"gtk", u"zenity", OffsetUnit::codePoints},
      {u"GTK", u"gtk4-demo", OffsetUnit::codePoints},
      {u"Chromium", u"Chromium", OffsetUnit::codePoints},
      {u"Qt", u"QuenFields", OffsetUnit::utf16},
      {u"LibreOffice", u"", OffsetUnit::utf16},
      // LibreOffice's GTK 3 backend names the toolkit "gtk".
      {u"gtk", u"soffice", OffsetUnit::utf16},
      {u"gtk", u"LibreOffice", OffsetUnit::utf16},
      {u"Gecko", u"Firefox", OffsetUnit::paddedCodePoints},
      {u"", u"", OffsetUnit::codePoints},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(offsetUnitFor(QStringView(c.toolkit), QStringView(c.app)), c.unit)
        << QString::fromUtf16(c.toolkit).toStdString() << " / " << QString::fromUtf16(c.app).toStdString();
  }
}

TEST(TextOffsets, emojiBeforeTheCaretConvertsPerUnit) {
  const QString text = QStringLiteral("a😀é😀b");  // UTF-16: a(0) 😀(1,2) é(3) 😀(4,5) b(6)
  struct Case {
    OffsetUnit unit;
    qsizetype toolkit;
    qsizetype utf16;
  };
  const Case cases[] = {
      {OffsetUnit::codePoints, 0, 0}, {OffsetUnit::codePoints, 2, 3}, {OffsetUnit::codePoints, 4, 6},
      {OffsetUnit::codePoints, 5, 7}, {OffsetUnit::codePoints, 99, 7}, {OffsetUnit::utf16, 3, 3},
      {OffsetUnit::utf16, 99, 7},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toolkitToUtf16(text, c.toolkit, c.unit), c.utf16) << c.toolkit;
    if (c.toolkit <= text.size() && c.unit != OffsetUnit::codePoints) {
      EXPECT_EQ(utf16ToToolkit(text, c.utf16, c.unit), c.toolkit) << c.utf16;
    }
  }
  EXPECT_EQ(utf16ToToolkit(text, 6, OffsetUnit::codePoints), 4);
}

// Gecko reports each character outside the BMP followed by U+FEFF and counts
// code points of that text: "😀" and its padding are 2, as in UTF-16.
TEST(TextOffsets, geckoCountsCodePointsOfThePaddedText) {
  struct Case {
    QString reported;
    qsizetype gecko;
    QString beforeCaret;
  };
  const QString hello = QStringLiteral("Hello world, café 😀\uFEFF test");
  const QString pair = QStringLiteral("😀\uFEFF😁\uFEFF");
  const QString mixed = QStringLiteral("a𝄞\uFEFFb🇫\uFEFF🇷\uFEFFc");
  const Case cases[] = {
      {hello, 25, QStringLiteral("Hello world, café 😀 test")},  // measured in Firefox ESR
      {hello, 20, QStringLiteral("Hello world, café 😀")},
      {hello, 18, QStringLiteral("Hello world, café ")},
      {hello, 3, QStringLiteral("Hel")},
      {pair, 0, QString()},
      {pair, 2, QStringLiteral("😀")},
      {pair, 4, QStringLiteral("😀😁")},
      {mixed, 1, QStringLiteral("a")},
      {mixed, 3, QStringLiteral("a𝄞")},
      {mixed, 4, QStringLiteral("a𝄞b")},
      {mixed, 6, QStringLiteral("a𝄞b🇫")},
      {mixed, 8, QStringLiteral("a𝄞b🇫🇷")},
      {mixed, 9, QStringLiteral("a𝄞b🇫🇷c")},
  };
  for (const auto& c : cases) {
    const QString plain = unpaddedText(c.reported, OffsetUnit::paddedCodePoints);
    const qsizetype utf16 = toolkitToUtf16(c.reported, c.gecko, OffsetUnit::paddedCodePoints);
    EXPECT_EQ(plain.left(utf16), c.beforeCaret) << c.reported.toStdString() << " at " << c.gecko;
    EXPECT_EQ(utf16ToToolkit(c.reported, c.beforeCaret.size(), OffsetUnit::paddedCodePoints), c.gecko)
        << c.reported.toStdString() << " at " << c.beforeCaret.size();
  }
  EXPECT_EQ(unpaddedText(hello, OffsetUnit::paddedCodePoints), QStringLiteral("Hello world, café 😀 test"));
  EXPECT_EQ(unpaddedText(hello, OffsetUnit::utf16), hello);
  // Past the end clamps; between a character and its padding is after it.
  EXPECT_EQ(toolkitToUtf16(pair, 99, OffsetUnit::paddedCodePoints), 4);
  EXPECT_EQ(toolkitToUtf16(pair, 1, OffsetUnit::paddedCodePoints), 2);
  // A U+FEFF that pads nothing is a character of its own.
  const QString bom = QStringLiteral("\uFEFFab");
  EXPECT_EQ(unpaddedText(bom, OffsetUnit::paddedCodePoints), bom);
  EXPECT_EQ(toolkitToUtf16(bom, 2, OffsetUnit::paddedCodePoints), 2);
}

}  // namespace
}  // namespace quen
