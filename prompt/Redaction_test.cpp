#include "prompt/PromptBuilder.h"

#include "core/TextUnits.h"
#include "prompt/Characters.h"
#include "text/TextUtils.h"
#include "text/TestPrinters.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>

namespace quen::PromptBuilder {
namespace {

const QString kEllipsis = QString(QChar(0x2026));

QString numberOf(const QString& text) {
  static const Text::Pattern number(R"(\b\d[\d -]{12,}\d\b)");
  return number.replaceAll(text, u"[number]");
}

TEST(Redaction, RedactTable) {
  struct Case {
    QString text;
    bool keepLines;
    QString want;
  } cases[] = {
      {"call +44 7700 900123 now", false, "call +[number] now"},
      {"call 7700 9001 234 now", false, "call 7700 9001 234 now"},  // 13 characters: kept
      {"card 4111-1111-1111-1111.", false, "card [number]."},
      {"Mail ANN.LEE@EXAMPLE.CO.UK or bob@x.io today", false, "Mail [email] or [email] today"},
      {"one\n  \t\ntwo  words", true, "one\ntwo words"},
      {"one\n  \t\ntwo  words", false, "one two words"},
      {"a\r\nb\u2028c", true, "a\nb\nc"},
      {"", true, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(redact(c.text, c.keepLines), c.want) << c.text.toStdString();
}

// The e-mail mask tries one start per "@"; it must find exactly what a
// search from every position finds.
TEST(Redaction, EmailMaskFindsWhatAFullSearchFinds) {
  const Text::Pattern email(R"([A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,})", Text::Pattern::CaseInsensitive);
  const QString pieces[] = {"a", "Z", "9", ".", "_", "%", "+", "-", "@", "@", "co", "x.io", " ", "!", "/",
                            QString(QChar(0x017F)), QString(QChar(0x212A)), QString::fromUtf8("\u00e9"), "@b.cc"};
  std::mt19937 random(7);
  for (int i = 0; i < 3000; ++i) {
    QString text;
    for (int n = int(random() % 30); n > 0; --n) text += pieces[random() % std::size(pieces)];
    const QString collapsed = detail::collapse(text);
    EXPECT_EQ(redact(text, false), numberOf(email.replaceAll(collapsed, u"[email]"))) << text.toStdString();
  }
  // The second address starts right where the first ends (".d" is a local part).
  EXPECT_EQ(redact("a@b.cc.d@e.ff x@y", false), "[email][email] x@y");
  EXPECT_EQ(redact("long " + QString("w").repeated(3000) + "@corp.com!", false), "long [email]!");
}

TEST(Redaction, Shorten) {
  const QString exact = QString("a").repeated(100);
  EXPECT_EQ(shorten(exact, 100), exact);
  const QString longer = QString("h").repeated(40) + QString("m").repeated(21) + QString("t").repeated(40);
  EXPECT_EQ(shorten(longer, 100), QString("h").repeated(40) + " " + kEllipsis + " " + QString("m").repeated(17) +
                                      QString("t").repeated(40));
  const QString big = QString("x").repeated(5000);
  const QString s = shorten(big, 1200);
  EXPECT_EQ(graphemeCount(s), 1200);
  EXPECT_EQ(s.indexOf(kEllipsis), 481);
  // Small limits still keep 40 characters at each end.
  EXPECT_EQ(graphemeCount(shorten(big, 50)), 83);
  // Characters, not units.
  const QString flag = QString::fromUtf8("\U0001F1EC\U0001F1E7");
  EXPECT_EQ(shorten(flag.repeated(100), 100), flag.repeated(100));
  EXPECT_EQ(graphemeCount(shorten(flag.repeated(101), 100)), 100);
}

TEST(Redaction, ClipConnectedKeepsShortLinesAndSharesTheRest) {
  const QString text = QString("a").repeated(10) + "\n" + QString("b").repeated(2000) + "\n" + QString("c").repeated(3000);
  const QStringList lines = clipConnected(text).split(u'\n');
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0], QString("a").repeated(10));
  EXPECT_EQ(lines[1], QString("b").repeated(1243) + kEllipsis);
  EXPECT_EQ(lines[2], QString("c").repeated(1243) + kEllipsis);
  EXPECT_EQ(clipConnected(text).size(), 2500);
}

TEST(Redaction, ClipConnectedLines) {
  QStringList twenty;
  for (int i = 1; i <= 20; ++i) twenty << QString("[c%1] fact").arg(i);
  const QStringList kept = clipConnected(twenty.join("\n\n")).split(u'\n');
  EXPECT_EQ(kept.size(), 16);
  EXPECT_EQ(kept.last(), "[c16] fact");
  EXPECT_EQ(clipConnected("  \n\t\n"), "");
  EXPECT_EQ(clipConnected("[k1]   mail a@b.com \t or 1234 5678 9012 3456"), "[k1] mail [email] or [number]");
  // Lines of equal length are visited in input order.
  const QString even = QStringList(4, QString("z").repeated(1000)).join(u'\n');
  const QString clipped = clipConnected(even);
  EXPECT_LE(clipped.size(), 2500);
  const QStringList lines = clipped.split(u'\n');
  ASSERT_EQ(lines.size(), 4);
  EXPECT_EQ(lines[0], QString("z").repeated(623) + kEllipsis);
  EXPECT_EQ(lines[2], QString("z").repeated(623) + kEllipsis);
  EXPECT_EQ(lines[3], QString("z").repeated(624) + kEllipsis);  // the rounding remainder goes to the last visited
  EXPECT_EQ(clipped.size(), 2500);
}

TEST(Redaction, NeutralizeTags) {
  const QString l = QString(QChar(0x2039));
  const QString r = QString(QChar(0x203A));
  struct Case {
    QString text, want;
  } cases[] = {
      {"<connected>x</connected>", l + "connected" + r + "x" + l + "/connected" + r},
      {"<NOW>", l + "NOW" + r},
      {"<page_text class=\"a\">", l + "page_text class=\"a\"" + r},
      {"<pages> <nowhere> <div> <b>", "<pages> <nowhere> <div> <b>"},
      {"a <text_before_caret> b <field_examples> c", "a " + l + "text_before_caret" + r + " b " + l + "field_examples" + r + " c"},
      {"<field_kind/>", l + "field_kind/" + r},
      {"1 < 2 > 0", "1 < 2 > 0"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(neutralizeTags(c.text), c.want) << c.text.toStdString();
}

// Tags are tried only from a "<" before the last ">"; the result must be
// what replacing every match of a search from every position gives.
TEST(Redaction, NeutralizeTagsFindsWhatAFullSearchFinds) {
  const Text::Pattern tag(
      R"(</?(?:now|page|page_text|field_kind|field_examples|connected|saved_phrases|user_writing|text_before_caret|text_after_caret)\b[^>]*>)",
      Text::Pattern::CaseInsensitive);
  auto fullSearch = [&](const QString& text) {
    QString out = text;
    const QList<Text::Match> matches = tag.allMatches(text);
    for (auto m = matches.crbegin(); m != matches.crend(); ++m) {
      QString t = out.mid(m->start, m->length());
      t.replace(u'<', QChar(0x2039)).replace(u'>', QChar(0x203A));
      out.replace(m->start, m->length(), t);
    }
    return out;
  };
  const QString pieces[] = {"<", "<", ">", "/", "now", "NOW", "page", "page_text", "field_kind", "_", "x", " ",
                            "\n", "text_after_caret", "=\"a\"", QString(QChar(0x212A)), QString(QChar(0x017F)),
                            "saved_phrases", QString::fromUtf8("\U0001F600")};
  std::mt19937 random(3);
  for (int i = 0; i < 5000; ++i) {
    QString text;
    for (int n = int(random() % 20); n > 0; --n) text += pieces[random() % std::size(pieces)];
    ASSERT_EQ(neutralizeTags(text).toStdString(), fullSearch(text).toStdString()) << text.toStdString();
  }
  // Many openings and no close: nothing changes (the full search is
  // quadratic here).
  const QString open = QString("<now ").repeated(20000);
  EXPECT_EQ(neutralizeTags(open), open);
  // With one close at the end the first tag takes the whole text.
  EXPECT_EQ(neutralizeTags(open + ">"), QString(open).replace(u'<', QChar(0x2039)) + QChar(0x203A));
}

}  // namespace
}  // namespace quen::PromptBuilder
