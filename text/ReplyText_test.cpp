#include "text/ReplyText.h"

#include "text/Grounding.h"

#include "text/TestPrinters.h"
#include "text/TextUtils.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>

namespace quen::ReplyText {
namespace {

TEST(ReplyText, Constants) {
  EXPECT_EQ(suggestionsOpening.size(), 17);
  EXPECT_EQ(draftOpening.size(), 16);
  EXPECT_TRUE(replyKinds().contains("email_reply"));
  EXPECT_FALSE(replyKinds().contains("new_email"));
}

TEST(ReplyText, EscapeTable) {
  struct Case {
    QString in, out;
  } cases[] = {
      {"plain / text", "plain / text"},
      {"say \"hi\"", R"(say \"hi\")"},
      {"back\\slash", R"(back\\slash)"},
      {"a\nb\tc\rd\be\ff", R"(a\nb\tc\rd\be\ff)"},
      {QString(QChar(0x01)) + QChar(0x1f), R"(\u0001\u001f)"},
      {QString::fromUtf8("\u00e9\U0001F600"), QString::fromUtf8("\u00e9\U0001F600")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape(c.in), c.out) << c.in.toStdString();
    EXPECT_EQ(decodeString(u'"' + escape(c.in) + u'"'), c.in);
  }
}

TEST(ReplyText, DecodeString) {
  EXPECT_EQ(decodeString(R"("a\"b")"), "a\"b");
  EXPECT_EQ(decodeString(R"("\u00e9")"), QString::fromUtf8("\u00e9"));
  EXPECT_EQ(decodeString(R"( "x" )"), "x");
  EXPECT_EQ(decodeString(R"("")"), "");
  EXPECT_FALSE(decodeString(R"("a\q")"));
  EXPECT_FALSE(decodeString(R"("a\")"));
  EXPECT_FALSE(decodeString("\"a\nb\""));  // raw control character
  EXPECT_FALSE(decodeString("42"));
  EXPECT_FALSE(decodeString(R"("a", "b")"));
  EXPECT_FALSE(decodeString(R"("a"])"));
  EXPECT_FALSE(decodeString(""));
}

TEST(ReplyText, DecodeStringSurrogatesAndByteOrderMark) {
  EXPECT_EQ(decodeString(R"("\ud83d\ude00!")"), QString::fromUtf8("\U0001F600!"));
  // A surrogate half on its own is not a character: strict JSON rejects it.
  for (const char* lone : {R"("\ud83d")", R"("a\udc00")", R"("\ud83dx")", R"("\ud83d\u0041")", R"("\ude00\ud83d")"})
    EXPECT_FALSE(decodeString(QString::fromUtf8(lone))) << lone;
  // U+FEFF is an ordinary character inside a string, also first.
  const QString bom(QChar(0xFEFF));
  EXPECT_EQ(decodeString(u'"' + bom + "hi" + u'"'), bom + "hi");
  EXPECT_EQ(suggestionStrings(u'"' + bom + "hi\"]").items, QStringList({bom + "hi"}));
  const auto d = strictDraft(R"({"suggestions": [")" + bom + R"(x", "\ud800"]})");
  EXPECT_FALSE(d);
  const auto kept = strictDraft(R"({"suggestions": [")" + bom + R"(x"]})");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->suggestions, QStringList({bom + "x"}));
}

TEST(ReplyText, StringsOfAHalfWrittenList) {
  const QString two = suggestionsOpening + R"("one", "two", "thr)";
  auto r = strings(two, 17);
  EXPECT_EQ(r.items, QStringList({"one", "two"}));
  EXPECT_FALSE(r.closed);
  r = strings(suggestionsOpening + R"("one", "two", "three"])", 17);
  EXPECT_EQ(r.items, QStringList({"one", "two", "three"}));
  EXPECT_TRUE(r.closed);
  // A trailing comma is accepted before the bracket.
  r = suggestionStrings(R"("one",  ] )");
  EXPECT_EQ(r.items, QStringList({"one"}));
  EXPECT_TRUE(r.closed);
  // Other text between items ends the list without closing it.
  r = suggestionStrings(R"("one" "two"])");
  EXPECT_EQ(r.items, QStringList({"one"}));
  EXPECT_FALSE(r.closed);
  r = suggestionStrings(R"(])");
  EXPECT_TRUE(r.items.isEmpty());
  EXPECT_TRUE(r.closed);
  EXPECT_FALSE(suggestionStrings("").closed);
}

TEST(ReplyText, StringsEscapesAndNesting) {
  auto r = suggestionStrings(R"("say \"hi\" now", "x"])");
  EXPECT_EQ(r.items, QStringList({"say \"hi\" now", "x"}));
  r = suggestionStrings(R"("a", "ends in \)");
  EXPECT_EQ(r.items, QStringList({"a"}));
  EXPECT_FALSE(r.closed);
  r = suggestionStrings(R"("bad \x escape", "b"])");
  EXPECT_TRUE(r.items.isEmpty());
  r = suggestionStrings(R"(["inner", "list"]])");
  EXPECT_EQ(r.items, QStringList({"inner", "list"}));
  EXPECT_TRUE(r.closed);
  EXPECT_TRUE(strings("abc", 10).items.isEmpty());
}

TEST(ReplyText, GrowingText) {
  struct Case {
    QString acc, want;
  } cases[] = {
      {R"("Hello)", ""},
      {R"("Hello )", "Hello"},
      {R"("Hello wor)", "Hello"},
      {R"("Hello world and)", "Hello world"},
      {R"( [ "Hello world and)", "Hello world"},
      {R"("Hello world", "next one)", ""},
      {R"("say \"hi\" there)", "say \"hi\""},
      {R"("a \\ b c)", "a \\ b"},
      {R"(" leading)", ""},
      {R"(no quote here)", ""},
      {R"("cut \u00 x)", ""},
      {R"("cut \u00e9 x)", QString::fromUtf8("cut \u00e9")},
  };
  for (const auto& c : cases) EXPECT_EQ(growingText(c.acc), c.want) << c.acc.toStdString();
}

TEST(ReplyText, Overlap) {
  EXPECT_EQ(overlap("just the revenue ch", "just the revenue chart, done"), 19);
  EXPECT_EQ(overlap("Sounds good, I'll", "I'll send it"), 4);
  EXPECT_EQ(overlap("abc", "xyz"), 0);
  EXPECT_EQ(overlap("", "x"), 0);
  const QString longTyped = QString(400, u'a');
  EXPECT_EQ(overlap(longTyped, QString(500, u'a')), 300);
}

TEST(ReplyText, EchoSplit) {
  struct Case {
    QString typed, lead, tail;
  } cases[] = {
      {"Hi Ben,\n\nThanks. Sure, I'll", "Sure,", " I'll"},
      {"word", "", "word"},
      {"ends in space ", "ends in space", " "},
      {"one two three four five six seven eight nine ten eleven twelve", "two three four five six seven eight nine ten eleven", " twelve"},
      {"Done! next", "", "next"},
      {"a  b c", "a  b", " c"},
  };
  for (const auto& c : cases) {
    const Echo e = echoSplit(c.typed);
    EXPECT_EQ(e.lead, c.lead) << c.typed.toStdString();
    EXPECT_EQ(e.tail, c.tail) << c.typed.toStdString();
  }
}

TEST(ReplyText, ContextUsedLooseKeepsItemsAsWritten) {
  EXPECT_EQ(contextUsedLoose(R"(..."context_used": ["c1", "r\u0031"]})"), QStringList({"c1", R"(r\u0031)"}));
  EXPECT_EQ(contextUsedLoose(R"("context_used" : [ ] )"), QStringList());
  EXPECT_EQ(contextUsedLoose(R"("context_used": ["c1")"), QStringList());
  EXPECT_EQ(contextUsedLoose("nothing"), QStringList());
}

TEST(ReplyText, StrictDraft) {
  const QString answer =
      draftOpening + R"(chat_reply", "replying_to": "can you?", "suggestions": ["Yes", 3, "No"], "context_used": ["c1", 2]} trailing {)";
  auto d = strictDraft(answer);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->fieldKind, "chat_reply");
  EXPECT_EQ(d->replyingTo, "can you?");
  EXPECT_EQ(d->suggestions, QStringList({"Yes", "No"}));
  EXPECT_EQ(d->contextUsed, QStringList({"c1"}));

  // Text after the last brace is ignored; unbalanced braces give nothing.
  EXPECT_TRUE(strictDraft(R"({"field_kind": "note"} and more)"));
  const QString unbalanced = R"({"field_kind": "chat_reply", "replying_to": "x", "suggestions": ["a", "b"], "z": {})";
  EXPECT_FALSE(strictDraft(unbalanced));
  EXPECT_EQ(looseDraft(unbalanced).suggestions, QStringList({"a", "b"}));
  EXPECT_FALSE(strictDraft("[1, 2]"));
  EXPECT_FALSE(strictDraft("no brace"));

  d = strictDraft(R"({"suggestions": [["a", "b"]]})");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->suggestions, QStringList({"a", "b"}));
  d = strictDraft(R"({"suggestions": [["a"], "b"]})");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->suggestions, QStringList({"b"}));
}

TEST(ReplyText, StrictDraftIsStrictJson) {
  const QString bad[] = {
      R"({"field_kind": "a\qb"})", "{\"field_kind\": \"a\nb\"}", R"({"field_kind": .5})", R"({"field_kind": 1.})",
      R"({"field_kind": 01})",      R"({"field_kind": "x",})",        R"({"field_kind": "\u12"})",
  };
  for (const QString& text : bad) EXPECT_FALSE(strictDraft(text)) << text.toStdString();
  const QString good[] = {R"({"field_kind": -0.5e+3, "x": "\u00e9\/\b"})", R"( {"a": [1, 2.25, -3, 4E2]} )"};
  for (const QString& text : good) EXPECT_TRUE(strictDraft(text)) << text.toStdString();
  EXPECT_EQ(strictDraft(R"({"field_kind": -0.5e+3})")->fieldKind, "-500");
}

TEST(ReplyText, StrictDraftValueTexts) {
  struct Case {
    QString json, want;
  } cases[] = {
      {"0", ""}, {"false", ""}, {"true", "1"}, {"null", ""}, {"7", "7"}, {"-2", "-2"}, {"2.5", "2.5"},
      {"\"x\"", "x"}, {"[1]", "[1]"},
  };
  for (const auto& c : cases) {
    auto d = strictDraft(QStringLiteral("{\"field_kind\": %1, \"replying_to\": %1}").arg(c.json));
    ASSERT_TRUE(d) << c.json.toStdString();
    EXPECT_EQ(d->fieldKind, c.want) << c.json.toStdString();
    EXPECT_EQ(d->replyingTo, c.want) << c.json.toStdString();
  }
  auto d = strictDraft("{}");
  ASSERT_TRUE(d);
  EXPECT_EQ(*d, Draft());
}

TEST(ReplyText, LooseDraft) {
  const QString half = draftOpening + R"(email_reply", "replying_to": "are we \"on\"?", "suggestions": ["Hi Tavo, yes!", "Hi Tavo, could we do 11)";
  const Draft d = looseDraft(half);
  EXPECT_EQ(d.fieldKind, "email_reply");
  EXPECT_EQ(d.replyingTo, "are we \"on\"?");
  EXPECT_EQ(d.suggestions, QStringList({"Hi Tavo, yes!"}));
  EXPECT_TRUE(d.contextUsed.isEmpty());
  // An undecodable replying_to is kept as written.
  EXPECT_EQ(looseDraft(R"("replying_to": "bad \x")").replyingTo, R"(bad \x)");
  EXPECT_EQ(looseDraft("garbage"), Draft());
}

TEST(ReplyText, LineTests) {
  struct Case {
    QString text;
    bool finished, junk, cut;
  } cases[] = {
      {"Thanks for that.", true, false, false},
      {"See you soon!  ", true, false, false},
      {"Really?", true, false, false},
      {"It is 5 p.m.", false, false, false},
      {"Meet Dr.", false, false, false},
      {"just the revenue ch", false, false, false},
      {"just the revenue cha", false, false, true},
      {"I don't", false, false, false},
      {" context_used ", false, true, false},
      {"suggestions", false, true, true},
      {"a], [b", false, true, false},
      {"\"a\" + \"b\"", false, true, false},
      {"say \\\"x", false, true, false},
      {"see [c1] here", false, true, true},
      {"  {\"x", false, true, false},
      {"] tail", false, true, true},
      {"the suggestions were good", false, false, true},
      {"ok 42", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(looksFinished(c.text), c.finished) << c.text.toStdString();
    EXPECT_EQ(isJunk(c.text), c.junk) << c.text.toStdString();
    EXPECT_EQ(endsInCutWord(c.text), c.cut) << c.text.toStdString();
  }
  EXPECT_FALSE(endsInCutWord(QString::fromUtf8("don\u2019tt")));
  // Four letters before a full stop decide as four or more do.
  const quen::Text::Pattern fourOrMore(R"(([A-Za-z]{4,}\.|[?!])\s*$)");
  const QString pieces[] = {"abcd", "ab", "x", "5", ".", "?", "!", " ", "\n", "\u2028", "\u00e9", "\u0301"};
  std::mt19937 random(19);
  for (int i = 0; i < 4000; ++i) {
    QString text;
    for (int n = int(random() % 10); n > 0; --n) text += pieces[random() % std::size(pieces)];
    ASSERT_EQ(looksFinished(text), fourOrMore.matchesAnywhere(text)) << text.toStdString();
  }
  EXPECT_TRUE(endsInCutWord(" I'll revi"));
}

TEST(ReplyText, GroundedKeepingEcho) {
  const QString typed = "Sounds good, I'll";
  const QString ctx = Grounding::groundingContext("", "", "", "", typed, "", "");
  EXPECT_EQ(groundedKeepingEcho("Sounds good, I'll send it today.", typed, ctx), "Sounds good, I'll send it today.");
  EXPECT_EQ(groundedKeepingEcho("Sounds good, I'll ask Priya.", typed, ctx), "");
  EXPECT_EQ(groundedKeepingEcho("Sounds good, I'll send it. Ask Priya.", typed, ctx), "Sounds good, I'll send it.");
  EXPECT_EQ(groundedKeepingEcho("send it to Priya.", typed, ctx), "");
}

}  // namespace
}  // namespace quen::ReplyText
