#include "prompt/PromptBuilder.h"

#include "text/TestPrinters.h"

#include <gtest/gtest.h>

namespace quen::PromptBuilder {
namespace {

TEST(Instructions, LineCountsAndVoiceLine) {
  EXPECT_EQ(instructions(CompleteMode::complete, "").split(u'\n').size(), 33);
  EXPECT_EQ(instructions(CompleteMode::complete, "short and\n  dry ").split(u'\n').size(), 34);
  EXPECT_EQ(instructions(CompleteMode::draft, " \n ").split(u'\n').size(), 25);
  EXPECT_EQ(instructions(CompleteMode::draft, "x").split(u'\n').size(), 26);

  const QStringList lines = instructions(CompleteMode::complete, "  short and\n\n  dry ").split(u'\n');
  EXPECT_EQ(lines[22], "- Write like the user: short and dry");
  EXPECT_EQ(lines[23], "");
  EXPECT_EQ(lines[24], "Examples (text before caret -> reply):");
  const QStringList draft = instructions(CompleteMode::draft, "casual").split(u'\n');
  EXPECT_EQ(draft[16], "- Write like the user: casual");
  EXPECT_EQ(draft[18], "Examples (situation -> reply):");
}

TEST(Instructions, FixedWording) {
  const QString complete = instructions(CompleteMode::complete, "");
  EXPECT_TRUE(complete.startsWith("You are the autocomplete engine in a text field on the user's computer."));
  EXPECT_TRUE(complete.endsWith("\"LGTM\" -> {\"suggestions\": [], \"context_used\": []}"));
  EXPECT_FALSE(complete.endsWith(u'\n'));
  // The example's line break is the two characters backslash and n.
  EXPECT_TRUE(complete.contains(R"("Hi Ben,\n\nSure, I'll" with page text)"));
  const QString draft = instructions(CompleteMode::draft, "");
  EXPECT_TRUE(draft.contains("\"Hi <their first name>,\""));
  EXPECT_TRUE(draft.endsWith("{\"field_kind\": \"other\", \"replying_to\": \"\", \"suggestions\": [], \"context_used\": []}"));
  EXPECT_EQ(instructions(CompleteMode::draft, ""), draft);
  EXPECT_TRUE(draft.contains("in an empty text field on their computer, before they type anything."));
  // This is a Linux desktop: neither text may name another maker's computer.
  for (const QString& text : {complete, draft}) EXPECT_FALSE(text.contains("Mac")) << text.left(80).toStdString();
}

}  // namespace
}  // namespace quen::PromptBuilder

namespace quen::PromptBuilder {
namespace {

// Each unit compiles its fixed patterns on first use and a pattern that does
// not compile ends the process: these calls reach every one of them.
TEST(FixedPatterns, EveryPatternCompiles) {
  EXPECT_EQ(redact("a@b.co 1234567890123456", false), "[email] [number]");
  EXPECT_EQ(neutralizeTags("x"), "x");
  EXPECT_EQ(cleanSuggestions({"x"}, "", "", "", CompleteMode::complete), QStringList({"x"}));
  EXPECT_TRUE(factKeys("10:00").contains("10am"));
}

}  // namespace
}  // namespace quen::PromptBuilder
