#include "memory/WindowEmbedder.h"

#include "memory/testing/ScriptedEmbedder.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <cmath>
#include <thread>

namespace quen {
namespace {

using testing::ScriptedEmbedder;

TEST(Cosine, OnePassInFloatsWithItsGuard) {
  struct Case {
    Vector a, b;
    float cosine;
  } cases[] = {
      {{3, 4}, {3, 4}, 1.0f},
      {{3, 4}, {1, 0}, 0.6f},
      {{1, 0}, {0, 1}, 0.0f},
      {{1, 0}, {-1, 0}, -1.0f},
      {{}, {}, 0.0f},
      {{1, 0}, {1, 0, 0}, -1.0f},  // lengths differ
      {{0, 0}, {0, 0}, 0.0f},      // the guard keeps zero vectors finite
  };
  for (const Case& c : cases) EXPECT_EQ(cosine(c.a, c.b), c.cosine);
}

TEST(VectorBytes, RawFloatsFourBytesEach) {
  const Vector v{1.5f, -2.0f, 0.25f};
  const QByteArray bytes = vectorBytes(v);
  EXPECT_EQ(bytes.size(), 12);
  EXPECT_EQ(vectorFromBytes(bytes), v);
  EXPECT_EQ(vectorFromBytes(bytes + "xy"), v);  // a remainder is ignored
  EXPECT_TRUE(vectorFromBytes("abc").empty());
}

class Receiver : public QObject {};

TEST(WindowEmbedder, AnswersOneOptionalVectorPerTextInOrder) {
  auto script = std::make_shared<ScriptedEmbedder::Script>();
  script->table = {{"a", {1, 2}}, {"b", {3, 4}}};
  WindowEmbedder embedder(std::make_unique<ScriptedEmbedder>(script));
  Receiver receiver;
  std::optional<WindowEmbedder::Embedded> answer;
  embedder.embed({"a", "missing", "", "b"}, &receiver, [&](WindowEmbedder::Embedded e) { answer = e; });
  testing::settle(embedder);
  ASSERT_TRUE(answer && answer->vectors);
  ASSERT_EQ(answer->vectors->size(), 4u);
  EXPECT_EQ((*answer->vectors)[0], (Vector{1, 2}));
  EXPECT_FALSE((*answer->vectors)[1]);
  EXPECT_FALSE((*answer->vectors)[2]);
  EXPECT_EQ((*answer->vectors)[3], (Vector{3, 4}));
  EXPECT_EQ(script->embedded, (QStringList{"a", "missing", "b"}));  // an empty text is never asked for
}

TEST(WindowEmbedder, NoModelAnswersNothingWithTheProblemAndLoadsAgainNextTime) {
  auto script = std::make_shared<ScriptedEmbedder::Script>();
  script->unavailable = "The on-device embedding model is still downloading";
  WindowEmbedder embedder(std::make_unique<ScriptedEmbedder>(script));
  Receiver receiver;
  std::optional<WindowEmbedder::Identified> id;
  embedder.modelID(&receiver, [&](WindowEmbedder::Identified i) { id = i; });
  testing::settle(embedder);
  ASSERT_TRUE(id);
  EXPECT_FALSE(id->modelID);
  EXPECT_EQ(id->problem, "The on-device embedding model is still downloading");
  EXPECT_EQ(embedder.problem(), id->problem);

  script->unavailable.clear();
  embedder.modelID(&receiver, [&](WindowEmbedder::Identified i) { id = i; });
  testing::settle(embedder);
  EXPECT_EQ(id->modelID, "scripted/model#1");
  EXPECT_EQ(id->problem, "");
  EXPECT_EQ(script->loads, 2);
}

TEST(WindowEmbedder, AnAnswerForADestroyedReceiverIsDropped) {
  auto script = std::make_shared<ScriptedEmbedder::Script>();
  WindowEmbedder embedder(std::make_unique<ScriptedEmbedder>(script));
  bool called = false;
  auto receiver = std::make_unique<Receiver>();
  embedder.embed({"a"}, receiver.get(), [&](WindowEmbedder::Embedded) { called = true; });
  embedder.waitUntilIdle();  // answered and posted, not yet delivered
  receiver.reset();
  QCoreApplication::sendPostedEvents();
  EXPECT_FALSE(called);
}

// The worker finishes a job just as the main thread destroys its receiver:
// whichever comes first, the answer is dropped and nothing touches the
// destroyed object.
TEST(WindowEmbedder, AReceiverDestroyedAsItsAnswerIsMadeNeverHearsOfIt) {
  auto script = std::make_shared<ScriptedEmbedder::Script>();
  std::atomic<bool> embedding{false};
  script->fallback = [&](const QString&) -> std::optional<Vector> {
    embedding = true;
    return Vector{1, 0};
  };
  WindowEmbedder embedder(std::make_unique<ScriptedEmbedder>(script));
  int answers = 0;
  for (int round = 0; round < 500; ++round) {
    auto receiver = std::make_unique<Receiver>();
    embedding = false;
    if (round % 2)
      embedder.modelID(receiver.get(), [&](WindowEmbedder::Identified) { ++answers; });
    embedder.embed({"a"}, receiver.get(), [&](WindowEmbedder::Embedded) { ++answers; });
    while (!embedding) std::this_thread::yield();
    receiver.reset();
    embedder.waitUntilIdle();
    QCoreApplication::sendPostedEvents();
  }
  EXPECT_EQ(answers, 0);

  Receiver survivor;  // the embedder still answers a living receiver
  embedder.embed({"a"}, &survivor, [&](WindowEmbedder::Embedded) { ++answers; });
  testing::settle(embedder);
  EXPECT_EQ(answers, 1);
}

}  // namespace
}  // namespace quen

namespace quen {
namespace {

// A query posted while a window's 13 pieces are being embedded is embedded
// after the piece under way and answered before the window is.
TEST(WindowEmbedder, AQueryGoesAheadOfAListUnderWay) {
  auto script = std::make_shared<ScriptedEmbedder::Script>();
  std::promise<void> started, release;
  std::shared_future<void> released = release.get_future().share();
  script->fallback = [&, released](const QString& text) -> std::optional<Vector> {
    if (text == "piece 0") {
      started.set_value();
      released.wait();
    }
    return Vector{1, 0};
  };
  WindowEmbedder embedder(std::make_unique<ScriptedEmbedder>(script));
  Receiver receiver;
  QStringList pieces;
  for (int i = 0; i < 13; ++i) pieces << QStringLiteral("piece %1").arg(i);
  QStringList answered;
  embedder.embed(pieces, &receiver, [&](WindowEmbedder::Embedded e) {
    answered << "window";
    ASSERT_TRUE(e.vectors);
    EXPECT_EQ(e.vectors->size(), 13u);
  });
  started.get_future().wait();
  embedder.embedQuery("query", &receiver, [&](WindowEmbedder::Embedded e) {
    answered << "query";
    ASSERT_TRUE(e.vectors);
    EXPECT_EQ(e.vectors->size(), 1u);
  });
  release.set_value();
  testing::settle(embedder);
  EXPECT_EQ(answered, (QStringList{"query", "window"}));
  EXPECT_EQ(script->embedded.mid(0, 3), (QStringList{"piece 0", "query", "piece 1"}));
  EXPECT_EQ(script->embedded.size(), 14);
}

}  // namespace
}  // namespace quen
