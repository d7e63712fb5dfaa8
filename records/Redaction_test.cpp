#include "records/Redaction.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>

namespace quen {
namespace {

TEST(Redaction, RulesAsTheyStand) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      // URL parameters keep their name and "=".
      {"https://x.test/cb?access_token=abc.DEF-123&state=ok", "https://x.test/cb?access_token=[redacted]&state=ok"},
      {"https://x.test/?q=1&api_key=s3cr3t#frag", "https://x.test/?q=1&api_key=[redacted]#frag"},
      {"https://x.test/#id_token=zzz", "https://x.test/#id_token=[redacted]"},
      {"?CODE=42 next", "?CODE=[redacted] next"},
      {"?sig=a\"b", "?sig=[redacted]\"b"},
      {"access_token=abc without a separator", "access_token=abc without a separator"},
      {"?keys=abc is not key", "?keys=abc is not key"},
      // Authorization values, scheme word included, from 12 characters.
      {"Authorization: Bearer abcdefghijkl", "Authorization: [redacted]"},
      {"basic QWxhZGRpbjpvcGVu=", "[redacted]"},
      {"Bearer abcdefghijk", "Bearer abcdefghijk"},
      // Long token-like words need a digit and a letter.
      {"id 0123456789abcdefghijklmn end", "id [redacted] end"},
      {"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvwxyz"},
      {"123456789012345678901234", "123456789012345678901234"},
      {"a1b2c3d4e5f6g7h8i9j0k1l", "a1b2c3d4e5f6g7h8i9j0k1l"},  // 23 characters
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(redact(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(Redaction, RulesRunInOrderOverEachOthersResult) {
  // The long token in the parameter is gone after rule 1; rule 3 finds nothing more.
  EXPECT_EQ(redact("?token=abcdefghijklmnopqrstuvwxyz0123456789"), "?token=[redacted]");
  ASSERT_EQ(redactions().size(), 3u);
  EXPECT_EQ(redactions()[0].replacement(), "$1[redacted]");
  EXPECT_EQ(redactions()[0].apply("?pass=x Bearer abcdefghijklmnop"), "?pass=[redacted] Bearer abcdefghijklmnop");
}

// The long-token rule tries a few starts per run of token characters; it
// must find exactly what the plain search from every position finds, around
// hyphens, combining marks, format characters and digits of other scripts,
// which ICU's "\\b" and "\\d" treat in their own ways.
TEST(Redaction, TokenRuleFindsWhatThePlainSearchFinds) {
  const Redaction& rule = redactions()[2];
  const Redaction plain(rule.pattern(), rule.replacement());
  const QString pieces[] = {"abcdefghijkl", "a-b-c-d-e-f-", "0123456789", "x", "Q", "7", "-", "--", "_", " ", ".",
                            "/", QString::fromUtf8("\u00e9"), QString(QChar(0x0301)), QString(QChar(0x00AD)),
                            QString(QChar(0x200D)), QString(QChar(0x0661)), QString::fromUtf8("\U0001F600"),
                            QString::fromUtf8("\U0001D7D9")};
  std::mt19937 random(5);
  for (int i = 0; i < 20000; ++i) {
    QString text;
    for (int n = int(random() % 24); n > 0; --n) text += pieces[random() % std::size(pieces)];
    ASSERT_EQ(rule.apply(text).toStdString(), plain.apply(text).toStdString()) << text.toStdString();
  }
  // Long runs of hyphenated words, where the plain search is quadratic.
  QString words;
  while (words.size() < 64000) words += "well-known-";
  EXPECT_EQ(rule.apply(words), words);
  EXPECT_EQ(rule.apply(words + "2 end"), "[redacted] end");
  EXPECT_EQ(rule.apply("-" + words.left(30) + "-x9"), "-[redacted]");
}

TEST(Redaction, ATextTooLongForARuleIsBlankedNotPassedThrough) {
  // One token-like word of a million characters exhausts ICU's backtracking
  // stack in the third rule, and a long authorization value in the second.
  QString word;
  for (int i = 0; i < 1000000; ++i) word.append(QLatin1Char(i % 7 ? 'a' : '1'));
  for (const QString& text : {"key " + word + " end", "Bearer " + QString(1000000, 'b')}) {
    const QString out = redact(text);
    EXPECT_LT(out.size(), 1000) << out.left(40).toStdString();
    EXPECT_TRUE(out.contains("[redacted]"));
  }
}

}  // namespace
}  // namespace quen
