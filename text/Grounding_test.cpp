#include "text/Grounding.h"

#include "text/TestPrinters.h"

#include <gtest/gtest.h>

namespace quen::Grounding {
namespace {

QString ctx(const QString& text) { return groundingContext("", text, "", "", "", "", ""); }

TEST(Grounding, ContextJoinsSevenTextsLowercased) {
  EXPECT_EQ(groundingContext("Title", "Excerpt", "[c1] X", "Now", "Typed", "After", "Field"),
            "title\nexcerpt\n[c1] x\nnow\ntyped\nafter\nfield");
}

struct Case {
  QString suggestion;
  QString before;
  QString context;  // made lowercase by ctx()
  bool supported;
};

void check(const Case& c) {
  const QList<Span> spans = unsupported(c.suggestion, c.before, ctx(c.context));
  EXPECT_EQ(spans.isEmpty(), c.supported) << "suggestion: " << c.suggestion.toStdString()
                                          << " before: " << c.before.toStdString()
                                          << " context: " << c.context.toStdString() << " first span: "
                                          << (spans.isEmpty() ? "" : spans.first().token.toStdString());
}

TEST(Grounding, TimeSpellings) {
  const Case cases[] = {
      // A context time of 13.30 supports the pm spellings; 1.30 is 1:30am.
      {"see you at 1:30pm", "", "meet at 13.30", true},
      {"see you at 1:30 pm", "", "meet at 13.30", true},
      {"see you at 1pm", "", "meet at 13.30", true},
      {"see you at 1 pm", "", "meet at 13.30", true},
      {"see you at 13:30", "", "meet at 13.30", true},
      {"see you at 2pm", "", "meet at 13.30", false},
      {"see you at 1:30am", "", "meet at 1.30", true},
      {"see you at 1pm", "", "meet at 1.30", false},
      {"see you at 12pm", "", "lunch 12:00", true},
      {"see you at 12am", "", "at 00:15", true},
      // Digits of other scripts have their own values.
      {"see you at 2pm", "", "at \u0661\u0664:\u0663\u0660", true},
      {"see you at 12am", "", "at \u0661\u0664:\u0663\u0660", false},
      {"see you at 9am", "", "at \u0966\u096F:\u096A\u096B", true},
      {"see you at 9pm", "", "at \u0966\u096F:\u096A\u096B", false},
      {"see you at 9pm", "", "at \U0001D7DA\U0001D7D9.15", true},
  };
  for (const auto& c : cases) check(c);
}

TEST(Grounding, Numbers) {
  const Case cases[] = {
      {"it costs $1,200 total", "", "price 1200", true},
      {"it costs 1.5 units", "", "value 15", false},
      {"it costs 1.5 units", "", "value 1.5", true},
      {"about 7 people", "", "", true},
      {"up 20%", "", "grew 20% this year", true},
      {"up 20%", "", "grew 120% this year", false},
      {"up 20%", "", "grew 20 this year", false},
      {"room 42.", "", "in room 42", true},
      {"room 42", "", "in room 421", false},
      {"call 555 1234", "", "555-1234", true},
      {"call 5551234", "", "555-1234", false},
      {"raised $5m", "", "raised $5m", true},
      {"ticket 3", "", "", true},
  };
  for (const auto& c : cases) check(c);
}

TEST(Grounding, CapitalisedWords) {
  const Case cases[] = {
      {"so I said OK to the PR", "", "", true},
      {"then ask Priya about it", "", "", false},
      {"then ask Priya about it", "", "priya wrote this", true},
      {"Priya said so", "", "", true},                // first word, nothing before
      {"Priya said so", "Hi. ", "", true},            // opens a sentence
      {"Priya said so", "Hi:", "", true},             // after a colon
      {"Priya said so", "Hi\n", "", true},            // after a line break
      {"Priya said so", "Hi \"", "", false},          // the quote is stripped; "Hi" ends no sentence
      {"Priya said so", "and ", "", false},
      {"ok. Priya said so", "", "", true},
      {"see Priya's notes", "", "priya", true},
      {QString::fromUtf8("see \u2018Priya\u2019 notes"), "", "priya", true},
      {QString::fromUtf8("see Priya\u2019s notes"), "", "priya", true},
      {"see Ann's notes", "", "", false},
      {"see you on Friday", "", "due fri 3 may", true},
      {"see you on Friday", "", "due friday", true},
      {"see you on Friday", "", "the fries", false},
      {"the Foxes won", "", "fox team", false},
      {"the Fox team", "", "", false},
      {"the Fox team", "", "fox", true},
      {"call Jo", "", "", false},
  };
  for (const auto& c : cases) check(c);
}

TEST(Grounding, LinksAndAddresses) {
  const Case cases[] = {
      {"see example.com.", "", "go to example.com", true},
      {"see https://x.io/a,", "", "link: https://x.io/a", true},
      {"see www.site.org/p", "", "", false},
      {"mail bob@corp.com.", "", "mail bob@corp.com", false},
      {"mail bob@corp.com.", "", "mail bob@corp.com. now", true},
      {"mail bob@corp.com", "", "mail bob@corp.com", true},
      {"ping @maya", "", "cc @maya", true},
      {"ping @maya", "", "cc maya", false},
  };
  for (const auto& c : cases) check(c);
}

TEST(Grounding, SpansAreSortedAndOffsetsAreUtf16) {
  const QString s = QString::fromUtf8("\U0001F600 ask Zed at 9pm");
  const auto spans = unsupported(s, "", "");
  ASSERT_EQ(spans.size(), 2);
  EXPECT_EQ(spans[0], (Span{7, "Zed"}));
  EXPECT_EQ(spans[1], (Span{14, "9pm"}));
}

TEST(Grounding, Cut) {
  EXPECT_EQ(cut("Priya said hi", "", ""), "Priya said hi");  // the first word is never checked
  EXPECT_EQ(cut("ask Priya today.", "", ""), "");
  EXPECT_EQ(cut("Sure thing. Ask Bob", "", ""), "Sure thing.");
  EXPECT_EQ(cut("Sure thing, see you! We can ask Bob then.", "", ""), "Sure thing, see you!");
  EXPECT_EQ(cut("no specifics here", "", ""), "no specifics here");
  EXPECT_EQ(cut("Done? meet at 4pm", "", ""), "Done?");
}

}  // namespace
}  // namespace quen::Grounding
