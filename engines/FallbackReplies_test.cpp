// Suggestions without a model: writing memory, stem completions, templates
// by voice, and the record the request log shows.
#include "engines/FallbackReplies.h"

#include "text/TestPrinters.h"

#include <gtest/gtest.h>

using namespace quen;

namespace {

const QString noted = QStringLiteral(" I will send a note.");

TEST(FallbackReplies, CompleteModeCases) {
  struct Case {
    const char* name;
    QString prefix, after, aboutMe, voice;
    QStringList accepted;
    QStringList want;
  } cases[] = {
      {"blank prefix gets drafts", "  ", "", "", "", {"Ok"},
       {"Ok", "Thank you for this. I will take a look today.", "Sounds good. I will follow up shortly."}},
      {"writing memory keeps the entry's case", "see you at the", "", "", "", {"See you at the station at 6"},
       {" station at 6"}},
      {"first three memory matches, duplicates kept", "Se", "", "", "",
       {"See you", "Sent", "nope", "See you", "Seen", "Set"},
       {"e you", "nt", "e you"}},
      {"an entry no longer than the typed text is no match", "Thanks", "", "", "", {"thanks"},
       {" for this.", " for this." + noted}},
      {"stem with nothing after", "Thanks", "", "", "", {}, {" for this.", " for this." + noted}},
      {"stem with text after", "Looking", "at it", "", "", {}, {" forward to it."}},
      {"stem fully typed, casual", "Tomorrow", "", "", "casual please", {}, {"", " I'll send a note."}},
      {"four letters past the stem is no stem", "Thankfully", "", "", "", {},
       {" \u2014 I will take a look today.", ", thank you.", " and follow up shortly."}},
      {"a word ending in a digit is no stem", "meet2", "", "", "", {},
       {" \u2014 I will take a look today.", ", thank you.", " and follow up shortly."}},
      {"sentence tails", "I'll be there at noon", "", "", "", {},
       {" \u2014 I will take a look today.", ", thank you.", " and follow up shortly."}},
      {"London swaps the first tail", "I'll be there at noon", "", "Based in LONDON", "", {},
       {" this afternoon, London time.", ", thank you.", " and follow up shortly."}},
      {"London at a sentence start takes no space", "Sure ", "", "london", "", {},
       {"this afternoon, London time.", "happy to discuss this week.", "please let me know if that works."}},
      {"mid-text fill-ins", "Hello ", "world", "", "", {}, {"a quick note", "the latest draft", "this"}},
      {"casual sentence starts", "Sure ", "", "", "Keep it CASUAL", {},
       {"I'll take a look today.", "happy to jump on a call this week.", "let me know if that works."}},
      {"contractions count as casual", "ok so", "", "", "use contractions", {},
       {" \u2014 I'll take a look today.", ", thanks.", " and follow up shortly."}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fallbackSuggestions(c.prefix, c.after, c.aboutMe, c.voice, c.accepted, CompleteMode::complete), c.want)
        << c.name;
}

TEST(FallbackReplies, DraftsFromTheFirstShortAcceptedEntry) {
  const QString templates[] = {"Thank you for this. I will take a look today.",
                               "Sounds good. I will follow up shortly.", "Appreciate you sending this over."};
  EXPECT_EQ(fallbackSuggestions("Thanks", "", "", "", {"Thanks a lot"}, CompleteMode::draft),
            QStringList({"Thanks a lot", templates[0], templates[1]}))
      << "draft mode never completes the typed text";
  EXPECT_EQ(fallbackDrafts("", {QString(180, 'a')}), QStringList(std::begin(templates), std::end(templates)));
  EXPECT_EQ(fallbackDrafts("", {QString(179, 'a')}).first(), QString(179, 'a'));
  // An accepted entry equal to a template, ignoring case, is not repeated.
  EXPECT_EQ(fallbackDrafts("", {templates[1].toUpper()}),
            QStringList({templates[1].toUpper(), templates[0], templates[2]}));
  EXPECT_EQ(fallbackDrafts("casual", {}),
            QStringList({"Thanks for this \u2014 I'll take a look today.", "Sounds good, I'll follow up shortly.",
                         "Got it, appreciate you sending this over."}));
}

TEST(FallbackReplies, FirstThreeDistinctSkipsEmptyAndRepeats) {
  EXPECT_EQ(firstThreeDistinct({"", "A", "a", "b", "", "c", "d"}), QStringList({"A", "b", "c"}));
}

TEST(FallbackReplies, RecordDescribesTheRequest) {
  const ModelExchange bare = fallbackRecord(CompleteMode::complete, "", "", "", "", {});
  EXPECT_EQ(bare.instructions, "On-device fallback: local templates and writing memory. No model call.");
  EXPECT_EQ(bare.prompt, "Mode: complete\nWriting memory: 0 samples\nText before caret: ");
  EXPECT_TRUE(bare.rawResponse.isEmpty() && bare.suggestions.isEmpty() && bare.contextUsed.isEmpty());
  EXPECT_EQ(bare.error, std::nullopt);

  const ModelExchange full = fallbackRecord(CompleteMode::draft, "Hi", "there", "Ana", "short", {"a", "b"});
  EXPECT_EQ(full.prompt,
            "Mode: draft\nAbout me: Ana\nHow I write: short\nWriting memory: 2 samples\nText before caret: Hi\n"
            "Text after caret: there");
}

}  // namespace
