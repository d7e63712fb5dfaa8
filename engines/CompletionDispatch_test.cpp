// Every road of a completion on a driven clock: the fallback, the local
// model with early results, failure, time-out and cancellation, and the
// on-device model over a scripted session; with the log entries each writes.
#include "engines/CompletionDispatch.h"

#include "engines/FallbackReplies.h"
#include "engines/FoundationBridge.h"
#include "engines/testing/EngineFixture.h"
#include "platform/sim/SimOnDeviceModel.h"
#include "prompt/PromptBuilder.h"
#include "text/TestPrinters.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QThreadPool>

using namespace quen;
using namespace quen::testing;
using Engine = LogEntry::Engine;
using Outcome = ModelServer::Outcome;
using Step = SimOnDeviceModel::Step;

namespace {

const QString typed = QStringLiteral("Running late, so we ");

class DispatchTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    sim.setPresent(false);
  }
  void TearDown() override {
    // Streams still running end once their requests are cancelled.
    if (currentEngineTask()) currentEngineTask()->cancel();
    opener.releaseAll();
    sim.resume();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EngineFixture::TearDown();
  }

  CompletionRequest request(CompleteMode mode = CompleteMode::complete) {
    CompletionRequest r;
    r.mode = mode;
    r.prefix = mode == CompleteMode::complete ? typed : QString();
    r.host = "mail.example.com";
    r.deadline = clock.now().addSecs(5);
    r.context.title = "Standup";
    r.context.excerpt = "Ana: are we still on for 10?";
    r.onFirst = [this](const QStringList& list) { firsts.append(list); };
    r.onGrow = [this](const QString& text) { grown.append(text); };
    return r;
  }

  QFuture<CompletionResult> ask(CompletionRequest r) { return requestCompletion(std::move(r), {&engine, &bridge, &log, &clock}); }

  const LogEntry& entry(size_t index = 0) const { return log.entries().at(index); }

  void onDevice() {
    sim.setPresent(true);
    sim.setAvailability(OnDeviceModel::Availability::available);
  }

  SimOnDeviceModel sim;
  FoundationBridge bridge{sim, clock};
  QList<QStringList> firsts;
  QStringList grown;
};

QJsonObject suggestions(const QStringList& list) { return {{"suggestions", QJsonArray::fromStringList(list)}}; }

TEST(ModelKind, NoticeOfThisSystem) {
  FoundationBridge here(OnDeviceModel::system());
  const QString notice = "This computer has no built-in language model. Built-in phrases fill in until a model is installed.";
  EXPECT_EQ(onDeviceNotice(here), notice);
  EXPECT_EQ(modelKind(here), ModelKind::fallback(notice));
  EXPECT_NE(ModelKind::fallback("a"), ModelKind::fallback("b"));
  EXPECT_NE(ModelKind::fallback(""), ModelKind::appleIntelligence());
  SimOnDeviceModel sim;
  FoundationBridge present(sim);
  EXPECT_EQ(modelKind(present), ModelKind::appleIntelligence());
}

TEST_F(DispatchTest, FallbackWhenNoModelCanServe) {
  CompletionRequest r = request();
  r.prefix = "Thanks";
  r.accepted = {"Thanks a million"};
  r.voiceEnabled = false;
  r.voiceNote = "casual";
  const CompletionResult result = resultOf(ask(r));
  EXPECT_EQ(result.suggestions, QStringList({" a million"}));
  EXPECT_TRUE(result.contextUsed.isEmpty());
  ASSERT_EQ(log.entries().size(), 1u);
  EXPECT_EQ(result.logID, entry().id);
  EXPECT_EQ(entry().engine, Engine::fallback);
  EXPECT_EQ(entry().host, "mail.example.com");
  EXPECT_EQ(entry().status, LogEntry::Status::done);
  EXPECT_EQ(entry().suggestions, result.suggestions);
  EXPECT_EQ(entry().prompt, fallbackRecord(CompleteMode::complete, "Thanks", "", "", "", {"Thanks a million"}).prompt)
      << "the voice note is off";
  EXPECT_EQ(entry().duration, 0.0);
  EXPECT_TRUE(firsts.isEmpty());

  log.setPaused(true);
  EXPECT_EQ(resultOf(ask(request())).logID, std::nullopt);
  EXPECT_EQ(log.entries().size(), 1u);
}

TEST_F(DispatchTest, LocalModelWithEarlyResultsThenTheLateFinal) {
  auto server = std::make_shared<ScriptedServer>();
  bringUp(server);
  auto future = ask(request());
  ASSERT_EQ(server->requests().size(), 1u);
  const SuggestRequest sent = server->requests()[0];
  EXPECT_EQ(sent.prefix, typed);
  EXPECT_EQ(sent.instructions, PromptBuilder::instructions(CompleteMode::complete, {}));
  EXPECT_TRUE(sent.prompt.startsWith(sent.shared));
  ASSERT_TRUE(currentEngineTask());

  clock.advance(std::chrono::milliseconds(200));
  server->send(0, SuggestEvent::growing("can start"));
  ASSERT_TRUE(waitUntil([&] { return !grown.isEmpty(); }));
  clock.advance(std::chrono::milliseconds(100));
  server->send(0, SuggestEvent::partial({"Here is the rest"}));  // cleans to nothing
  server->send(0, SuggestEvent::partial({"can start at noon"}));
  server->send(0, SuggestEvent::growing("should"));
  ASSERT_TRUE(waitUntil([&] { return !firsts.isEmpty(); }));
  clock.advance(std::chrono::milliseconds(900));
  EXPECT_FALSE(future.isFinished());

  SuggestReply done;
  done.suggestions = {"can start at noon", "should wait for Ana"};
  done.unguarded = {"can start at noon", "should wait for Ana", "meet at 3pm"};
  done.reply = "{\"suggestions\": [...]}";
  done.note = "page already read; reply in 900 ms";
  server->finish(0, Outcome::done(done));
  const CompletionResult result = resultOf(future);

  EXPECT_EQ(grown, QStringList({"can start"})) << "growing text stops with the first list";
  EXPECT_EQ(firsts, QList<QStringList>({{"can start at noon"}}));
  EXPECT_EQ(result.suggestions, QStringList({"can start at noon", "should wait for Ana"}));
  ASSERT_EQ(log.entries().size(), 1u);
  const LogEntry& e = entry();
  EXPECT_EQ(result.logID, e.id);
  EXPECT_EQ(e.engine, Engine::local);
  EXPECT_EQ(e.model, "Gemma 4 E2B");
  EXPECT_EQ(e.status, LogEntry::Status::done);
  EXPECT_EQ(e.error, std::nullopt);
  EXPECT_EQ(e.firstShown, 0.2) << "the first growing text was the first thing shown";
  EXPECT_EQ(e.duration, 1.2);
  EXPECT_EQ(e.rawResponse, done.reply + "\nCut by the grounding check:\n\u2022 meet at 3pm");
  EXPECT_EQ(e.warmth, done.note);
  EXPECT_TRUE(waitUntil([] { return !currentEngineTask(); })) << "the ended task leaves the slot";
}

TEST_F(DispatchTest, LocalTimeOutShowsNothingAndCancelsTheRequest) {
  auto server = std::make_shared<ScriptedServer>();
  server->endOnCancel = false;
  bringUp(server);
  auto future = ask(request());
  server->send(0, SuggestEvent::partial({"can start at noon"}));
  ASSERT_TRUE(waitUntil([&] { return !firsts.isEmpty(); }));
  clock.advance(std::chrono::milliseconds(4999));
  QCoreApplication::processEvents();
  EXPECT_FALSE(future.isFinished());
  clock.advance(std::chrono::milliseconds(1));
  const CompletionResult result = resultOf(future);
  EXPECT_TRUE(result.suggestions.isEmpty());
  EXPECT_EQ(server->cancelledIDs(), std::vector<qint64>{1});
  ASSERT_EQ(log.entries().size(), 1u) << "a time-out does not fall back";
  EXPECT_EQ(entry().error, "Timed out after 5 s. Nothing shown.");
  EXPECT_EQ(entry().status, LogEntry::Status::failed);
  EXPECT_EQ(entry().duration, 5.0);
  EXPECT_EQ(entry().instructions, PromptBuilder::instructions(CompleteMode::complete, {}));
  server->finish(0, Outcome::cancelled());
}

TEST_F(DispatchTest, LocalCancelledMidStreamNeverFallsBack) {
  auto server = std::make_shared<ScriptedServer>();
  bringUp(server);
  auto future = ask(request());
  server->send(0, SuggestEvent::growing("can start"));
  ASSERT_TRUE(waitUntil([&] { return !grown.isEmpty(); }));
  currentEngineTask()->cancel();
  const CompletionResult result = resultOf(future);
  EXPECT_TRUE(result.suggestions.isEmpty());
  EXPECT_EQ(server->cancelledIDs(), std::vector<qint64>{1});
  ASSERT_EQ(log.entries().size(), 1u);
  EXPECT_EQ(entry().engine, Engine::local);
  EXPECT_EQ(entry().error, "Cancelled: you kept typing");
}

TEST_F(DispatchTest, LocalFailureIsLoggedThenTheFallbackAnswers) {
  auto server = std::make_shared<ScriptedServer>();
  bringUp(server);
  auto future = ask(request());
  server->finish(0, Outcome::failed("RuntimeError: out of memory"));
  const CompletionResult result = resultOf(future);
  ASSERT_EQ(log.entries().size(), 2u);
  const LogEntry& local = entry(1);
  EXPECT_EQ(local.engine, Engine::local);
  EXPECT_EQ(local.error, "RuntimeError: out of memory. Falling back to the built-in phrases.");
  EXPECT_EQ(local.status, LogEntry::Status::failed);
  EXPECT_EQ(entry(0).engine, Engine::fallback);
  EXPECT_EQ(result.logID, entry(0).id);
  EXPECT_EQ(result.suggestions, fallbackSuggestions(typed, "", "", "", {}, CompleteMode::complete));
}

TEST_F(DispatchTest, LocalEngineNotReadyIsSkipped) {
  install(defaultModel());
  engine.setEnabled(true);
  engine.load();
  ASSERT_EQ(engine.status(), LocalModelEngine::Status::starting());
  resultOf(ask(request()));
  ASSERT_EQ(log.entries().size(), 1u);
  EXPECT_EQ(entry().engine, Engine::fallback);
  ASSERT_TRUE(waitUntil([&] { return opener.waiting() == 1; }));
  opener.fail(0, "x");
}

TEST_F(DispatchTest, DeadlinePassedMeansNoWaiting) {
  auto server = std::make_shared<ScriptedServer>();
  bringUp(server);
  CompletionRequest r = request();
  r.deadline = clock.now();
  const CompletionResult local = resultOf(ask(r));
  EXPECT_TRUE(local.suggestions.isEmpty());
  EXPECT_EQ(entry().error, "Timed out after 5 s. Nothing shown.");
  EXPECT_EQ(log.entries().size(), 1u);

  engine.setEnabled(false);
  onDevice();
  r.deadline = clock.now().addSecs(-1);
  const CompletionResult onDeviceResult = resultOf(ask(r));
  EXPECT_TRUE(onDeviceResult.suggestions.isEmpty());
  EXPECT_EQ(entry().engine, Engine::appleIntelligence);
  EXPECT_EQ(entry().error, "Timed out after 5 s. Nothing shown.");
  EXPECT_EQ(clock.pendingTimers(), 0) << "no timer was started";
}

TEST_F(DispatchTest, OnDeviceTimeOutKeepsTheFinishedSuggestions) {
  onDevice();
  sim.queue({{Step::snapshot(suggestions({"can start at noon", "should wait", "might"})), Step::pause()}});
  auto future = ask(request());
  ASSERT_TRUE(waitUntil([&] { return !firsts.isEmpty(); }));
  clock.advance(std::chrono::seconds(5));
  const CompletionResult result = resultOf(future);
  EXPECT_EQ(firsts, QList<QStringList>({{"can start at noon", "should wait"}}));
  EXPECT_EQ(result.suggestions, QStringList({"can start at noon", "should wait"}));
  ASSERT_EQ(log.entries().size(), 1u);
  EXPECT_EQ(entry().engine, Engine::appleIntelligence);
  EXPECT_EQ(entry().error, "Timed out after 5 s. Showing the 2 suggestion(s) finished by then.");
  EXPECT_EQ(entry().status, LogEntry::Status::done);
  EXPECT_EQ(entry().firstShown, 0.0);
  EXPECT_EQ(entry().prompt, PromptBuilder::prompt(CompleteMode::complete, typed, request().context));
  QThreadPool::globalInstance()->waitForDone();
  EXPECT_FALSE(sim.paused()) << "the time-out cancelled the stream";
}

TEST_F(DispatchTest, OnDeviceEndings) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool cancelAtPause;
    Engine engine;
    std::optional<QString> error;
    bool fallback;
    QStringList contextUsed;
    QStringList shown;  // when not the fallback
  };
  const Case cases[] = {
      {"an answer: cleaned", {Step::snapshot({{"suggestions", QJsonArray{"can start", "can start"}}, {"context_used", QJsonArray{"c1"}}})},
       false, Engine::appleIntelligence, std::nullopt, false, {"c1"}, {"can start"}},
      {"no suggestions, no error: empty", {Step::snapshot({{"suggestions", QJsonArray{}}, {"context_used", QJsonArray{}}})},
       false, Engine::appleIntelligence, std::nullopt, false, {}, {}},
      {"no suggestions with an error: fallback after empty",
       {Step::snapshot({{"suggestions", QJsonArray{}}, {"context_used", QJsonArray{"c1"}}}), Step::fail("Model crashed")},
       false, Engine::fallbackAfterEmpty, "Model crashed", true, {}, {}},
      {"cancelled: no fallback", {Step::pause()}, true, Engine::appleIntelligence, "Cancelled: you kept typing", false,
       {}, {}},
  };
  onDevice();
  for (const Case& c : cases) {
    sim.queue({c.steps});
    auto future = ask(request());
    if (c.cancelAtPause) {
      ASSERT_TRUE(waitUntil([&] { return sim.paused(); })) << c.name;
      currentEngineTask()->cancel();
    }
    const CompletionResult result = resultOf(future);
    EXPECT_EQ(entry().engine, c.engine) << c.name;
    EXPECT_EQ(entry().error, c.error) << c.name;
    EXPECT_EQ(result.contextUsed, c.contextUsed) << c.name;
    if (c.fallback)
      EXPECT_EQ(result.suggestions, fallbackSuggestions(typed, "", "", "", {}, CompleteMode::complete)) << c.name;
    else
      EXPECT_EQ(result.suggestions, c.shown) << c.name;
  }
  EXPECT_EQ(log.entries().size(), std::size(cases)) << "one entry per attempt";
  EXPECT_EQ(entry(1).contextUsed, QStringList({"c1"})) << "the exchange is logged unchanged";
}

}  // namespace
