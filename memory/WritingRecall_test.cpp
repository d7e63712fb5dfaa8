#include "memory/WritingMemory.h"

#include "memory/testing/WritingFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quen {
namespace {

using namespace std::chrono_literals;
using Pick = WritingMemory::Pick;

// Vectors whose cosine with axis 0 is exactly the given fraction in floats.
const Vector exact030{3, 9, 3, 1, 0, 0};    // 3 / 10
const Vector exact045{9, 17, 5, 2, 1, 0};   // 9 / 20
const Vector exact090{9, 3, 3, 1, 0, 0};    // 9 / 10
const Vector exact096{24, 7, 0, 0, 0, 0};   // 24 / 25
const Vector axis{1, 0, 0, 0, 0, 0};

Vector withCosine(double c) { return {float(c), float(std::sqrt(1 - c * c)), 0, 0, 0, 0}; }

class WritingRecallTest : public testing::WritingTest {
 protected:
  void SetUp() override {
    WritingTest::SetUp();
    relaunch();
    script->table[query()] = axis;
  }
  static QString query() { return WritingMemory::placeText("here", "Compose", "Body", ""); }
  std::vector<Pick> recall(const QString& key = "here|Compose|Body", const QString& nearby = {}) {
    std::vector<Pick> out{{WritingSample(), -99}};
    memory->recall(key, "here", "here", {"Compose", "Body", nearby}, [&](std::vector<Pick> p) { out = p; });
    testing::settle(embedder);
    return out;
  }
  QStringList pickedTexts(const std::vector<Pick>& picks) {
    QStringList out;
    for (const Pick& p : picks) out << p.sample.text;
    return out;
  }
  // Samples at these places and vectors; with `centred`, one more sample
  // balances them so the mean is exactly zero and vectors stay as given.
  void keepAll(const std::vector<std::pair<QString, Vector>>& samples, bool centred) {
    Vector sum(dims, 0.0f);
    int i = 0;
    for (const auto& [site, v] : samples) {
      keepAt(QStringLiteral("sample number %1 text").arg(i++), site, v);
      for (size_t k = 0; k < v.size(); ++k) sum[k] += v[k];
    }
    if (centred) {
      for (float& x : sum) x = -x;
      keepAt("the balancing sample here", "balance", sum);
    }
  }
};

TEST_F(WritingRecallTest, NothingToRecallAsksNothingAndLeavesTheCache) {
  EXPECT_TRUE(recall().empty());  // no samples
  keepAt("some message here", "here", axis);
  recall("cached");
  ASSERT_EQ(memory->cachedPicks().size(), 1u);
  const int asked = script->embedded.size();
  memory->setUseInPrompt(false);
  recall("cached2");
  memory->setUseInPrompt(true);
  memory->setEnabled(false);
  recall("cached3");
  EXPECT_EQ(script->embedded.size(), asked);
  EXPECT_TRUE(memory->cachedPicks().empty());  // the settings themselves empty it
}

TEST_F(WritingRecallTest, FloorsApplyToTheCosineAtAndAroundEachValue) {
  struct Case {
    bool centred;
    bool samePlace;
    Vector v;
    bool picked;
  } cases[] = {
      {true, true, exact030, true},          {true, true, withCosine(0.299), false},
      {true, true, withCosine(0.301), true}, {true, false, exact045, true},
      {true, false, withCosine(0.449), false}, {true, false, withCosine(0.451), true},
      {true, false, exact030, false},        {false, true, exact090, true},
      {false, true, withCosine(0.899), false}, {false, false, exact096, true},
      {false, false, withCosine(0.959), false}, {false, false, exact090, false},
  };
  for (const Case& c : cases) {
    memory->forgetAll();
    referencesEmbed = c.centred;
    relaunch();
    script->table[query()] = axis;
    keepAll({{c.samePlace ? "here" : "there", c.v}}, c.centred);
    ASSERT_EQ(bool(memory->mean()), c.centred);
    if (c.centred) {
      ASSERT_EQ(*memory->mean(), Vector(dims, 0.0f));
    }
    const std::vector<Pick> picks = recall(QString::number(c.v[0]));
    EXPECT_EQ(pickedTexts(picks).contains("sample number 0 text"), c.picked)
        << "cosine " << cosine(c.v, axis) << (c.samePlace ? " same place" : " elsewhere")
        << (c.centred ? " centred" : " raw");
  }
}

TEST_F(WritingRecallTest, SamePlaceAt035PassesWhereAnotherPlaceAt040DoesNot) {
  keepAll({{"here", withCosine(0.35)}, {"there", withCosine(0.40)}}, true);
  EXPECT_EQ(pickedTexts(recall()), QStringList{"sample number 0 text"});
}

TEST_F(WritingRecallTest, TheThreeBestDistinctTextsBestFirst) {
  referencesEmbed = false;
  relaunch();
  script->table[query()] = axis;
  keepAt("Great, see you then!", "here", withCosine(0.99));
  keepAt("great,   SEE you then!", "here", withCosine(0.98));  // the same text in another case and spacing
  keepAt("Great, see you then.", "here", withCosine(0.97));
  EXPECT_EQ(pickedTexts(recall()), (QStringList{"Great, see you then!", "Great, see you then."}));

  memory->forgetAll();
  for (int i = 0; i < 5; ++i) keepAt(QStringLiteral("distinct text %1 here").arg(i), "here", withCosine(0.95 + 0.01 * i));
  const std::vector<Pick> picks = recall();
  EXPECT_EQ(pickedTexts(picks), (QStringList{"distinct text 4 here", "distinct text 3 here", "distinct text 2 here"}));
  EXPECT_GT(picks[0].score, picks[1].score);
  EXPECT_EQ(requestLog.lastCheck(), QStringLiteral("Writing memory for this field (of 5): here %1, here %2, here %3")
                                        .arg(QString::asprintf("%.3f", double(picks[0].score)),
                                             QString::asprintf("%.3f", double(picks[1].score)),
                                             QString::asprintf("%.3f", double(picks[2].score))));
}

TEST_F(WritingRecallTest, CacheLivesSixHundredSecondsWhateverTheNearbyText) {
  keepAt("some message here", "here", axis);
  for (const char* nearby : {"first nearby", "other nearby"})
    script->table[WritingMemory::placeText("here", "Compose", "Body", nearby)] = axis;
  const std::vector<Pick> first = recall("k", "first nearby");
  ASSERT_EQ(first.size(), 1u);
  const int asked = script->embedded.size();
  clock.advance(599s);
  EXPECT_EQ(pickedTexts(recall("k", "other nearby")), pickedTexts(first));
  EXPECT_EQ(script->embedded.size(), asked);
  clock.advance(1s);
  recall("k", "other nearby");
  EXPECT_EQ(script->embedded.size(), asked + 1);
}

TEST_F(WritingRecallTest, EmptyPicksAreCachedAndLeaveTheRequestLogAlone) {
  keepAt("some message here", "there", withCosine(0.1));
  requestLog.noteCheck("before");
  EXPECT_TRUE(recall("k").empty());
  EXPECT_EQ(memory->cachedPicks().count("k"), 1u);
  EXPECT_EQ(requestLog.lastCheck(), "before");
}

TEST_F(WritingRecallTest, AQueryWithoutAVectorSetsTheProblemAndCachesNothing) {
  keepAt("some message here", "here", axis);
  script->table.remove(query());
  EXPECT_TRUE(recall("k").empty());
  EXPECT_EQ(memory->problem(), "");  // the model works: the embedder has no problem text
  EXPECT_EQ(memory->cachedPicks().count("k"), 0u);
  const int asked = script->embedded.size();
  recall("k");
  EXPECT_EQ(script->embedded.size(), asked + 1);  // tried again
}

TEST_F(WritingRecallTest, TheQueryUsesTheRedactedCleanedNearbyText) {
  keepAt("some message here", "here", axis);
  recall("k", "  Mail me at a@b.com\n\n please ");
  EXPECT_EQ(script->embedded.back(), "here\nCompose\nBody\nMail me at [email] please");
}

TEST(WritingWordRun, EightWordsInARowWhateverTheCaseAndPunctuation) {
  struct Case {
    QString text;
    QStringList others;
    bool shares;
  } cases[] = {
      {"one two three four five six seven", {"one two three four five six seven"}, false},
      {"One two, three: four five six seven eight", {"one two three four five six seven eight"}, true},
      {"one two three four five six seven eight",
       {"short", "so as I said: one two three four five six seven eight nine ten"}, true},
      {"one two three four five six seven eight", {"one two three four five six seven nine"}, false},
      {"one two three four five six seven eight", {}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(WritingMemory::sharesWordRun(c.text, c.others), c.shares) << c.text.toStdString();
}

}  // namespace
}  // namespace quen
