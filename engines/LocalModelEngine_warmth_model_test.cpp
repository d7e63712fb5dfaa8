// The instructions' prompt prefix kept warm on a real model (SmolLM2-135M-
// Instruct in 8 bits, placed as a finished download leaves it), loaded by the
// local engine off the main thread and run on the server's worker: read once
// when the model is ready, shared by every field's request, reused by a
// request that overtakes the warm-up, and a cancelled request's prompt
// chunks kept for the next one. Prompt tokens are counted by the server;
// decoding is greedy, so every answer must equal the cold one.
#include "engines/LocalModelEngine.h"

#include "core/testing/TestModels.h"
#include "engine/DunmarrowServer.h"
#include "engine/models/testing/ReferenceModels.h"
#include "engines/testing/EngineFixture.h"
#include "engines/testing/SmolLM2Install.h"
#include "prompt/PromptBuilder.h"

#include <QSemaphore>

#include <atomic>

using namespace quen;
using namespace quen::testing;
using engine::DunmarrowServer;
using engine::Runner;

namespace {

constexpr int modelWaitMs = 300000;

PromptContext fieldContext() {
  PromptContext c;
  c.app = "Mail";
  c.title = "Slides for Friday";
  QString page = "Ana: can you send the slides for the review by Friday?\n";
  // A page long enough that the field's own part takes several chunks.
  for (int i = 0; page.size() < 1150; ++i)
    page += QString("Item %1: the budget line for the venue, the catering and the travel of team %1.\n").arg(i);
  c.excerpt = page;
  c.now = "Fri 1 Jan 2027, 12:00 (UTC). Next days: Sat 2 Jan";
  return c;
}

const QString typed = "Hi Ana, I will send the slides";

QString shared(const PromptContext& c) { return PromptBuilder::sections(c).join('\n') + '\n'; }

// What the server alone reads and answers, cold.
struct Reference {
  int64_t completePrefix = 0;  // tokens of each mode's instructions prefix
  int64_t draftPrefix = 0;
  int64_t request = 0;  // tokens of the whole request, read cold
  QString answer;
  QString error;
};

SuggestRequest suggestRequest(const PromptContext& c) {
  SuggestRequest r;
  r.id = 1;
  r.mode = SuggestRequest::Mode::complete;
  r.prefix = typed;
  r.instructions = PromptBuilder::instructions(CompleteMode::complete, {});
  r.shared = shared(c);
  r.prompt = PromptBuilder::prompt(CompleteMode::complete, typed, c);
  r.context = {c.url, c.title, c.app, c.field, c.after, c.excerpt, c.connected, c.now};
  return r;
}

Reference coldReference(const QString& folder) {
  Reference ref;
  const std::filesystem::path path = folder.toStdString();
  {
    auto server = DunmarrowServer::open(path, false);
    int64_t before = server->tokensRead();
    server->keepWarm({PromptBuilder::instructions(CompleteMode::complete, {})}).waitForFinished();
    ref.completePrefix = server->tokensRead() - before;
    before = server->tokensRead();
    server->keepWarm({PromptBuilder::instructions(CompleteMode::draft, {})}).waitForFinished();
    ref.draftPrefix = server->tokensRead() - before;
    server->shutDown().waitForFinished();
  }
  auto server = DunmarrowServer::open(path, false);
  const int64_t before = server->tokensRead();
  const auto outcome = server->suggest(suggestRequest(fieldContext()), [](const SuggestEvent&) {}).result();
  ref.request = server->tokensRead() - before;
  if (outcome.kind != DunmarrowServer::Outcome::Kind::done) ref.error = "the cold request did not finish: " + outcome.text;
  ref.answer = outcome.reply.reply;
  server->shutDown().waitForFinished();
  return ref;
}

class WarmInstructions : public ::testing::Test {
 protected:
  void SetUp() override {
    Runner::setGreedy(true);
    QUEN_REQUIRE_MODEL(published, models::testing::smolLM2Repo);
    static const FetchedModel fetched = models::testing::quantizedModel(published, "SmolLM2-135M-Instruct-8bit-g64");
    ASSERT_FALSE(fetched.folder.isEmpty()) << fetched.error.toStdString();
    static const Reference reference = coldReference(fetched.folder);
    ref = reference;
    ASSERT_TRUE(ref.error.isEmpty()) << ref.error.toStdString();
    ASSERT_GT(ref.completePrefix, 1000) << "the instructions are read as a prefix of their own";
    ASSERT_GT(ref.draftPrefix, 1000);
    ASSERT_GT(ref.request - ref.completePrefix, 2 * Runner::prefillChunk) << "the field's own part spans chunks";
    ASSERT_TRUE(home.isValid());
    log.setDiskSwitch([] { return false; });
    placeModel(fetched.folder, model);
  }
  void TearDown() override {
    Runner::setChunkHook(nullptr);
    Runner::setGreedy(false);
    engine.stop();
    qunsetenv("QUENBROOK_HOME");
  }

  void bringUp() {
    engine.select(model);
    engine.setEnabled(true);
    engine.load();
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.status().kind != LocalModelEngine::Status::Kind::starting; },
                                modelWaitMs));
    ASSERT_TRUE(engine.status() == LocalModelEngine::Status::ready()) << engine.status().text.toStdString();
    ASSERT_TRUE(server);
  }

  bool warmedUp() {
    return QTest::qWaitFor([&] { return log.lastCheck().startsWith("SmolLM2 135M: instructions read in "); },
                           modelWaitMs);
  }

  LocalModelEngine::Reply ask(CancellationToken cancel = {}) {
    const PromptContext c = fieldContext();
    auto future = engine.generate(CompleteMode::complete, typed, PromptBuilder::instructions(CompleteMode::complete, {}),
                                  shared(c), PromptBuilder::prompt(CompleteMode::complete, typed, c), c, {}, {}, cancel);
    EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, modelWaitMs));
    return future.result();
  }

  static bool useHome(const QTemporaryDir& dir) { return qputenv("QUENBROOK_HOME", dir.path().toUtf8()); }

  Reference ref;
  QTemporaryDir home;
  bool homeSet = useHome(home);
  RequestLog log;
  LocalModel model = smolLM2Model();
  std::shared_ptr<DunmarrowServer> server;
  std::atomic<int64_t> readAtOpen{0};
  std::function<void()> opened;  // on the loading thread, once the server is open
  LocalModelEngine engine{[this](const QString& folder, bool fix, const CancellationToken& cancel) {
                            auto s = DunmarrowServer::open(folder.toStdString(), fix, cancel);
                            server = s;
                            readAtOpen = s->tokensRead();
                            if (opened) opened();
                            return modelServer(s);
                          },
                          log};
};

TEST_F(WarmInstructions, AfterTheWarmUpANewFieldReadsOnlyItsOwnTokens) {
  bringUp();
  ASSERT_TRUE(warmedUp()) << log.lastCheck().toStdString();
  EXPECT_EQ(server->tokensRead() - readAtOpen, ref.completePrefix + ref.draftPrefix);

  const int64_t before = server->tokensRead();
  const auto reply = ask();
  ASSERT_EQ(reply.error, std::nullopt) << reply.error->toStdString();
  EXPECT_EQ(server->tokensRead() - before, ref.request - ref.completePrefix);
  EXPECT_EQ(reply.reply, ref.answer);
}

TEST_F(WarmInstructions, ARequestOvertakesTheWarmUpAndGoesOnFromItsChunks) {
  // The warm-up's first chunk holds the worker until the request is queued.
  std::atomic<bool> armed{false}, reached{false};
  QSemaphore queued;
  opened = [&] { armed = true; };
  Runner::setChunkHook([&](int64_t) {
    if (!armed.exchange(false)) return;
    reached = true;
    queued.tryAcquire(1, modelWaitMs);
  });
  bringUp();
  ASSERT_TRUE(QTest::qWaitFor([&] { return reached.load(); }, modelWaitMs));
  const PromptContext c = fieldContext();
  auto future = engine.generate(CompleteMode::complete, typed, PromptBuilder::instructions(CompleteMode::complete, {}),
                                shared(c), PromptBuilder::prompt(CompleteMode::complete, typed, c), c, {}, {});
  queued.release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, modelWaitMs));
  const auto reply = future.result();
  ASSERT_EQ(reply.error, std::nullopt) << reply.error->toStdString();
  EXPECT_EQ(reply.reply, ref.answer);
  EXPECT_LT(server->tokensRead() - readAtOpen, ref.request + ref.draftPrefix) << "the warm-up had not finished";

  // The warm-up then goes on behind the request; nothing was read twice.
  ASSERT_TRUE(warmedUp()) << log.lastCheck().toStdString();
  EXPECT_EQ(server->tokensRead() - readAtOpen, ref.request + ref.draftPrefix);
}

TEST_F(WarmInstructions, ACancelledRequestLeavesItsChunksToTheNext) {
  bringUp();
  ASSERT_TRUE(warmedUp()) << log.lastCheck().toStdString();
  const int64_t own = ref.request - ref.completePrefix;

  // Cancelled, as at the deadline, once the first chunk of the field's part is in.
  CancellationToken cancel;
  Runner::setChunkHook([cancel](int64_t) mutable { cancel.cancel(); });
  const int64_t before = server->tokensRead();
  const auto stopped = ask(cancel);
  Runner::setChunkHook(nullptr);
  EXPECT_TRUE(stopped.cancelled);
  const int64_t first = server->tokensRead() - before;
  EXPECT_EQ(first, Runner::prefillChunk) << "the read stops at the next chunk";

  const auto reply = ask();
  ASSERT_EQ(reply.error, std::nullopt) << reply.error->toStdString();
  EXPECT_EQ(server->tokensRead() - before, own) << "the second request read on from the first one's chunk";
  EXPECT_EQ(reply.reply, ref.answer);
}

}  // namespace
