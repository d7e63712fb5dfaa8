#include "memory/WritingMemory.h"

#include "memory/testing/WritingFixture.h"

#include <gtest/gtest.h>

namespace quen {
namespace {

using namespace std::chrono_literals;

class WritingEmbeddingsTest : public testing::WritingTest {
 protected:
  void SetUp() override {
    WritingTest::SetUp();
    relaunch();
  }
  Vector unit(int k, float x = 1) {
    Vector v(dims, 0.0f);
    v[size_t(k)] = x;
    return v;
  }
};

TEST(WritingPlaceText, CollapsedPartsOnTheirOwnLines) {
  struct Case {
    QString site, title, field, replying, text;
  } cases[] = {
      {"mail.example.com", "", "", "Can we  meet?", "mail.example.com\nCan we meet?"},
      {"", "", "", "", ""},
      {" Mail ", "Re:\n weekly ", "Message Body", "", "Mail\nRe: weekly\nMessage Body"},
      {"s", "", "", QString("y").repeated(10) + QString("x").repeated(300), "s\n" + QString("x").repeated(300)},
  };
  for (const Case& c : cases) EXPECT_EQ(WritingMemory::placeText(c.site, c.title, c.field, c.replying), c.text);
}

TEST_F(WritingEmbeddingsTest, FirstRunEmbedsTheReferencesThenTheSamplesAndAveragesAll) {
  // Five samples whose places do not embed yet.
  for (int i = 0; i < 5; ++i) memory->keep(sent(QStringLiteral("message number %1 here").arg(i)));
  testing::settle(embedder);
  EXPECT_TRUE(memory->vectors().empty());
  script->table[WritingMemory::placeText("mail.example.com", "Inbox", "Message Body", "")] = unit(0, 5);
  script->embedded.clear();
  relaunch();
  EXPECT_EQ(script->embedded.mid(0, 20), WritingMemory::referenceTexts());
  EXPECT_EQ(script->embedded.size(), 25);
  EXPECT_EQ(memory->vectors().size(), 5u);
  EXPECT_EQ(memory->referenceVectors().size(), 20u);
  // The references cancel out: the mean of the 25 vectors is 25 / 25 on axis 0.
  ASSERT_TRUE(memory->mean());
  EXPECT_EQ(*memory->mean(), unit(0, 1));
  for (const WritingSample& s : memory->samples()) EXPECT_EQ(s.embedder, "scripted/model#1");

  script->embedded.clear();
  relaunch();  // the vectors were saved: only the references are embedded again
  EXPECT_EQ(script->embedded.size(), 20);
  EXPECT_EQ(memory->vectors().size(), 5u);
}

TEST_F(WritingEmbeddingsTest, TheMeanTakesSampleVectorsOnlyOnceThereAreTwenty) {
  for (int i = 0; i < 25; ++i) keepAt(QStringLiteral("message number %1 here").arg(i), "s", unit(1, 2));
  ASSERT_EQ(memory->vectors().size(), 25u);
  EXPECT_EQ(*memory->mean(), unit(1, 2));
}

TEST_F(WritingEmbeddingsTest, NoReferencesAndFewSamplesMeanNoMean) {
  referencesEmbed = false;
  relaunch();
  for (int i = 0; i < 5; ++i) keepAt(QStringLiteral("message number %1 here").arg(i), "s", unit(1, 2));
  EXPECT_TRUE(memory->referenceVectors().empty());
  EXPECT_FALSE(memory->mean());
}

TEST_F(WritingEmbeddingsTest, PendingSamplesGoSixteenToACall) {
  for (int i = 0; i < 33; ++i) memory->keep(sent(QStringLiteral("message number %1 here").arg(i)));
  testing::settle(embedder);
  script->table[WritingMemory::placeText("mail.example.com", "Inbox", "Message Body", "")] = unit(0);
  const quint64 before = embedder.jobsPosted();
  script->embedded.clear();
  relaunch();
  // The model id, the references, then 16, 16 and 1 place texts.
  EXPECT_EQ(embedder.jobsPosted() - before, 5u);
  EXPECT_EQ(script->embedded.size(), 20 + 33);
  EXPECT_EQ(memory->vectors().size(), 33u);
}

TEST_F(WritingEmbeddingsTest, AnEmptyPlaceNeverGetsAVectorAndIsTriedEveryRun) {
  memory->keep(sent("a message with no place", "", "", ""));
  testing::settle(embedder);
  EXPECT_TRUE(memory->vectors().empty());
  const quint64 before = embedder.jobsPosted();
  memory->setEnabled(true);
  testing::settle(embedder);
  EXPECT_EQ(embedder.jobsPosted() - before, 2u);  // the model id and the one pending sample
}

TEST_F(WritingEmbeddingsTest, ASampleForgottenDuringItsChunkGetsNoVector) {
  memory->keep(sent("doomed message here", "s", "doomed", ""));
  testing::settle(embedder);
  script->table[WritingMemory::placeText("s", "doomed", "", "")] = unit(0);
  memory->setEnabled(true);  // the run asks for the model id, then embeds the chunk
  embedder.waitUntilIdle();
  QCoreApplication::sendPostedEvents();
  embedder.waitUntilIdle();  // the chunk's answer is posted, not yet delivered
  ASSERT_TRUE(memory->embedding());
  memory->forget(memory->samples().front());
  testing::settle(embedder);
  EXPECT_FALSE(memory->embedding());
  EXPECT_TRUE(memory->vectors().empty());
  EXPECT_TRUE(memory->samples().empty());
}

TEST_F(WritingEmbeddingsTest, AfterForgetAllTheSameModelEmbedsNoReferencesAgain) {
  keepAt("first message here", "s", unit(0));
  memory->forgetAll();
  script->embedded.clear();
  keepAt("second message here", "s", unit(0));
  EXPECT_EQ(script->embedded.size(), 1);
  EXPECT_EQ(memory->vectors().size(), 1u);
}

class WritingNoModelTest : public WritingEmbeddingsTest {
 protected:
  void SetUp() override {
    script->unavailable = "No on-device embedding model for English";
    WritingEmbeddingsTest::SetUp();
  }
};

TEST_F(WritingNoModelTest, TheProblemStaysUntilARunSucceeds) {
  keepAt("first message here", "s", unit(0));
  EXPECT_EQ(memory->problem(), "No on-device embedding model for English");
  EXPECT_TRUE(memory->vectors().empty());
  EXPECT_FALSE(memory->embedding());
  script->unavailable.clear();
  memory->setEnabled(true);
  testing::settle(embedder);
  EXPECT_EQ(memory->problem(), "");
  EXPECT_EQ(memory->vectors().size(), 1u);
}

TEST_F(WritingEmbeddingsTest, ANewModelReembedsWhileOldVectorsStillCount) {
  for (int i = 0; i < 3; ++i) keepAt(QStringLiteral("message number %1 here").arg(i), "s", unit(0));
  memory.reset();
  // The next launch finds another model, which places the same texts elsewhere.
  auto next = std::make_shared<testing::ScriptedEmbedder::Script>();
  next->id = "scripted/model#2";
  next->fallback = [this](const QString& text) -> std::optional<Vector> {
    if (WritingMemory::referenceTexts().contains(text)) return std::nullopt;
    return unit(2);
  };
  WindowEmbedder nextEmbedder(std::make_unique<testing::ScriptedEmbedder>(next));
  WritingMemory relaunched(nextEmbedder, requestLog, clock);
  relaunched.setEnabled(true);
  relaunched.open(storePath());
  // Until the run answers, the old model's vectors are loaded and score.
  EXPECT_EQ(relaunched.vectors().size(), 3u);
  EXPECT_EQ(relaunched.pickSamples(unit(0), "s").size(), 3u);
  testing::settle(nextEmbedder);
  EXPECT_EQ(next->embedded.size(), 20 + 3);
  for (const WritingSample& s : relaunched.samples()) EXPECT_EQ(s.embedder, "scripted/model#2");
  EXPECT_EQ(relaunched.vectors().begin()->second, unit(2));
  EXPECT_TRUE(relaunched.pickSamples(unit(0), "s").empty());
}

TEST_F(WritingEmbeddingsTest, SimilarSamplesLeaveOutTheSampleItself) {
  memory->keep(sent("a message with no place", "", "", ""));
  keepAt("first message here", "s", unit(0));
  keepAt("second message here", "s", unit(0));
  const auto& samples = memory->samples();
  EXPECT_TRUE(memory->similarSamples(samples.back()).empty());  // no vector
  const std::vector<WritingMemory::Pick> similar = memory->similarSamples(samples.front());
  ASSERT_EQ(similar.size(), 1u);
  EXPECT_EQ(similar.front().sample.text, "first message here");
}

TEST_F(WritingEmbeddingsTest, SampleScoreAddsPlaceRecencyAndAcceptedShare) {
  referencesEmbed = false;
  relaunch();
  keepAt("same place message", "s", {3, 4, 0, 0, 0, 0});  // cosine 0.6 with axis 0
  std::vector<WritingMemory::Pick> picks = memory->scoreSamples(unit(0), "s");
  ASSERT_EQ(picks.size(), 1u);
  EXPECT_FLOAT_EQ(picks[0].score, 0.6f + 0.08f + 0.04f);
  EXPECT_FLOAT_EQ(memory->scoreSamples(unit(0), "elsewhere")[0].score, 0.6f + 0.04f);
  clock.advance(24h * 30);
  EXPECT_NEAR(memory->scoreSamples(unit(0), "s")[0].score, 0.6 + 0.08 + 0.04 * std::exp(-1.0), 1e-6);
}

}  // namespace
}  // namespace quen
