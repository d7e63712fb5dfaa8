#include "prompt/PromptBuilder.h"

#include "prompt/Characters.h"
#include "text/TestPrinters.h"
#include "text/TextUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>

namespace quen::PromptBuilder {
namespace {

QStringList complete(const QStringList& raw, const QString& before, const QString& after = {},
                     const QString& page = {}) {
  return cleanSuggestions(raw, before, after, page, CompleteMode::complete);
}

TEST(ReplyCleaning, OnlyTheFirstLine) {
  EXPECT_EQ(complete({"send it\nand more", "take it\\nand more", "ship it\\r\\n"}, "So "),
            QStringList({"send it", "take it", "ship it"}));
  EXPECT_EQ(cleanSuggestions({"  \"Yes, works for me.\"\nBest", "Sure \\n x"}, "", "", "", CompleteMode::draft),
            QStringList({"Yes, works for me.", "Sure"}));
}

TEST(ReplyCleaning, SentenceEndRule) {
  struct Case {
    QString before, text, want;
  } cases[] = {
      {"Thanks for that. ", "See you", ""},
      {"Thanks for that.\t", "See you", ""},
      {"Thanks for that.", "see you", ""},
      {"Thanks for that.", "See you", " See you"},
      {"Thanks for that.", " See you", " See you"},
      {"Thanks for that.\n", "See you", "See you"},
      {"Thanks for that.", "   ", ""},
      {"Great!", "Talk soon", " Talk soon"},
      {"Really?\"", "yes", ""},
      {"Meet at the stn.", "then", "then"},
      {"It is 5 p.m.", "then", "then"},
      {"Meet Dr. ", "Lee", "Lee"},
      {"not finished", "at all", "at all"},
  };
  for (const auto& c : cases) EXPECT_EQ(sentenceEndRule(c.before, c.text), c.want) << c.before.toStdString();
  EXPECT_EQ(complete({"see you", "See you"}, "Thanks for that. "), QStringList());
  // A capital right after the typed full stop gets its space.
  EXPECT_EQ(complete({"see you", "that.See you"}, "Thanks for that."), QStringList({" See you"}));
}

// The rule looks for four letters before the full stop rather than four or
// more, which a search tries from every letter of a long word; whether
// there is a match is the same.
TEST(ReplyCleaning, SentenceEndRuleDecidesAsTheFourOrMorePatternsDo) {
  const Text::Pattern finished(QString::fromUtf8(R"re((?:[A-Za-z]{4,}\.|[A-Za-z0-9][!?]+)["'”’)]*\s*$)re"));
  const Text::Pattern finishedAndSpace(QString::fromUtf8(R"re((?:[A-Za-z]{4,}\.|[A-Za-z0-9][!?]+)["'”’)]*[ \t]+$)re"));
  auto rule = [&](const QString& before, const QString& text) -> QString {
    if (!finished.matchesAnywhere(before)) return text;
    if (finishedAndSpace.matchesAnywhere(before)) return {};
    const QStringList chars = detail::characters(text);
    const auto first = std::find_if(chars.begin(), chars.end(), [](const QString& c) { return !detail::isWhitespace(c); });
    if (first == chars.end() || detail::isLowercase(*first)) return {};
    const bool textSpaced = !chars.isEmpty() && detail::isWhitespace(chars.first());
    const bool beforeSpaced = !before.isEmpty() && detail::isWhitespace(detail::characters(before).last());
    return !textSpaced && !beforeSpaced ? u' ' + text : text;
  };
  const QString pieces[] = {"abcd", "ab", "x", "Dr", "5", ".", ".", "!", "?", "\"", "\u201D", ")", " ", "\t", "\n",
                            "\u00e9", "\u0301", "\u2028", "\r\n", "See", "see"};
  std::mt19937 random(17);
  for (int i = 0; i < 6000; ++i) {
    QString before, text;
    for (int n = int(random() % 12); n > 0; --n) before += pieces[random() % std::size(pieces)];
    for (int n = int(random() % 4); n > 0; --n) text += pieces[random() % std::size(pieces)];
    ASSERT_EQ(sentenceEndRule(before, text), rule(before, text)) << before.toStdString() << " | " << text.toStdString();
  }
}

TEST(ReplyCleaning, ChatterAndEchoOfTheTypedText) {
  const QStringList chatter = {"Here is the rest", "here's more", "The completion is x", "the suffix", "The text",
                               "Sure.ok", "I would say", "i will go", "I CAN do", "Sure, I can do that",
                               "  sure. Here it is", "SURE,",
                               // The model saying it has nothing to offer.
                               "I don't have any suggestions right now.", " I do not have a completion for this.",
                               QString::fromUtf8("I don’t have more suggestions"), "I'm not able to offer suggestions",
                               "I'm unable to give a continuation here", "No suggestions right now.",
                               "There are no suggestions.", "As an AI, I cannot", "no more completions"};
  for (const QString& c : chatter) EXPECT_EQ(cleanCompletion(c, "So "), "") << c.toStdString();
  // Only "sure" with a comma or full stop is chatter, and the other phrases
  // only as whole words; a sentence of the user's own that starts with "I
  // don't" or speaks of suggestions stays.
  for (const char* c : {"Surely not", "Sure thing", "The textbook", "Heresy", "I willingly", "I don't think so.",
                        "I don't mind either way.", "thanks for the suggestions!", "no problem at all",
                        "I love your suggestions."})
    EXPECT_EQ(cleanCompletion(c, "So "), QString(c)) << c;
  EXPECT_EQ(cleanCompletion("HiHi", "Hi"), "");
  EXPECT_EQ(cleanCompletion("  \t ", "Hi"), "");
  EXPECT_EQ(cleanCompletion("`more text`", "So "), "more text");
  EXPECT_EQ(cleanCompletion("more text  \t", "So "), "more text");
  EXPECT_EQ(cleanCompletion("`the dogs'", "So "), "the dogs'");
  EXPECT_EQ(cleanCompletion("just the revenue chart, done by lunch", "just the revenue ch"), "art, done by lunch");
  EXPECT_EQ(cleanCompletion(QString("w").repeated(400), "So "), QString("w").repeated(300));
}

TEST(ReplyCleaning, ARepeatingReplyIsCutBeforeItsSecondRound) {
  struct Case {
    QString text, want;
  } cases[] = {
      // Growing, as a streamed reply is seen, and finished.
      {" latest version of the latest", " latest version of the latest"},
      {" latest version of the latest version of", " latest version of the"},
      {" latest version of the latest version of the latest", " latest version of the"},
      {" latest version of the Latest version of the.", " latest version of the"},
      {" to the the the the", " to the"},
      {" of the of the of the", " of the"},
      {"go on, go on, go on and on", "go on"},
      {" and I said, and I said", " and I said"},
      // Words said twice that are not a loop.
      {" very very good", " very very good"},
      {" no no no", " no no no"},
      {" had had enough", " had had enough"},
      {" bye bye, see you", " bye bye, see you"},
      {" one step at a time, one step further", " one step at a time, one step further"},
      {" as soon as you can, as soon as possible", " as soon as you can, as soon as possible"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cutRepetition(c.text), c.want) << c.text.toStdString();
  // Ghosts and drafts alike; a cut continuation still joins the typed text.
  EXPECT_EQ(complete({"Download the latest version of the latest version of the latest"}, "Download the"),
            QStringList({" latest version of the"}));
  EXPECT_EQ(cleanSuggestions({"Thanks so much! Thanks so much! Thanks so much!"}, "", "", "", CompleteMode::draft),
            QStringList({"Thanks so much!"}));
}

TEST(ReplyCleaning, FitGap) {
  const QString before = "Please review the ";
  const QString after = " before merging.";
  EXPECT_EQ(complete({"review the changes before merging.", "before merging now", "the latest draft. Then ship"}, before,
                     after),
            QStringList({"changes", "latest draft"}));
  EXPECT_EQ(fitGap("the draft, ", ""), "the draft");
  EXPECT_EQ(fitGap("the draft now", "ab"), "the draft now");
  EXPECT_EQ(fitGap("a note! ok", "xyz"), "a note");
  EXPECT_EQ(fitGap(QString::fromUtf8("the plan \u2014 "), "    "), "the plan");
  // The probe needs four letters or digits.
  EXPECT_EQ(fitGap("go to it now", " to!"), "go to it now");
  EXPECT_EQ(fitGap("go to it now", " to it"), "go");
  EXPECT_EQ(fitGap("the DRAFT before merging", "Before Merging!"), "the DRAFT");
}

TEST(ReplyCleaning, CopyChecks) {
  const QString page = "Dan: are the board slides ready? Maya: almost";
  EXPECT_TRUE(mostlyCopied("are the board slides ready", page));
  EXPECT_FALSE(mostlyCopied("yes, the board slides are done", page));
  EXPECT_FALSE(mostlyCopied("Maya: almost! ok", page));  // a run of 2 of 3 words is under 70 %
  EXPECT_TRUE(mostlyCopied("Maya: almost! ok", page + " ok"));
  EXPECT_FALSE(mostlyCopied("", page));
  EXPECT_FALSE(sharesSixWords("are the board slides ready", page));
  EXPECT_TRUE(sharesSixWords("well dan are the board slides ready or not", page));
  EXPECT_FALSE(sharesSixWords("well dan are the board slides", "dan are the board slides ready"));

  EXPECT_EQ(cleanSuggestions({"Are the board slides ready?", "Yes, all done."}, "", "", page, CompleteMode::draft),
            QStringList({"Yes, all done."}));
  EXPECT_EQ(complete({"and dan are the board slides ready", "they are"}, "So ", "", page), QStringList({"they are"}));
  EXPECT_EQ(complete({"so a b c d e f", "a b c"}, "x a b c d e f and then "), QStringList({"a b c"}));
}

TEST(ReplyCleaning, CutFiller) {
  struct Case {
    QString text, before, want;
  } cases[] = {
      {"Sounds good. Let me know if you have any questions.", "", "Sounds good."},
      {"Let me know if you need anything", "", ""},
      {"ok, feel free to call", "", ""},
      {"Done! I hope this helps", "", "Done!"},
      {" questions, happy to help", "Let me know if you have any", " questions, happy to help"},
      {"We will ensure it works.", "", ""},
      {"it is ensured", "", "it is ensured"},
      {"see you \u2014 tomorrow", "", "see you, tomorrow"},
      {"see you \u2013tomorrow", "", "see you, tomorrow"},
      {"see you \u2014 tomorrow", "a \u2014 b", "see you \u2014 tomorrow"},
      {"", "", ""},
      {"  leverage it", "", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cutFiller(QString::fromUtf8(c.text.toUtf8()), c.before), c.want) << c.text.toStdString();
  EXPECT_EQ(complete({"sounds good. let me know if you have any questions"}, "Ok "), QStringList({"sounds good."}));
}

TEST(ReplyCleaning, StripQuotes) {
  struct Case {
    QString text, want;
  } cases[] = {
      {"\"hello\"", "hello"}, {"'tis'", "tis'"},   {"`code`", "code"},         {"\"\"", ""},
      {"dogs'", "dogs'"},     {"said \"x\"'", "said \"x"}, {"no quotes", "no quotes"},
  };
  for (const auto& c : cases) EXPECT_EQ(stripQuotes(c.text), c.want) << c.text.toStdString();
}

TEST(ReplyCleaning, DuplicatesAndTheCapOfThree) {
  EXPECT_EQ(complete({"a b", " A  B", "c", "d", "e"}, "So "), QStringList({"a b", "c", "d"}));
  EXPECT_EQ(cleanSuggestions({"One.", "one.", "Two.", "Three.", "Four."}, "", "", "", CompleteMode::draft),
            QStringList({"One.", "Two.", "Three."}));
}

}  // namespace
}  // namespace quen::PromptBuilder
