// The local engine's status machine over scripted opens, loads that a newer
// one overtook, and requests on a scripted server.
#include "engines/LocalModelEngine.h"

#include "engines/testing/EngineFixture.h"
#include "engines/testing/LogCapture.h"
#include "text/TestPrinters.h"

#include <QSignalSpy>
#include <QThreadPool>

using namespace quen;
using namespace quen::testing;
using Status = LocalModelEngine::Status;
using Outcome = ModelServer::Outcome;

namespace std {
inline void PrintTo(const Status& s, ostream* os) { *os << int(s.kind) << " " << s.text.toStdString(); }
}  // namespace std

namespace {

using EngineTest = EngineFixture;

TEST_F(EngineTest, SelectLoadAndStop) {
  quen::testing::LogCapture lines("com.quenbrook.local-model");
  EXPECT_EQ(engine.status(), Status::stopped()) << "until the store derives it";
  EXPECT_EQ(engine.model(), defaultModel());
  QSignalSpy modelChanges(&engine, &LocalModelEngine::modelChanged);

  const LocalModel& other = catalog()[2];
  engine.select(other);
  EXPECT_EQ(engine.status(), Status::modelMissing());
  engine.select(other);
  EXPECT_EQ(modelChanges.count(), 1) << "selecting the current entry changes nothing";
  engine.load();
  EXPECT_EQ(engine.status(), Status::modelMissing());

  install(defaultModel());
  engine.select(defaultModel());
  EXPECT_EQ(engine.status(), Status::stopped());

  engine.load();
  engine.load();
  EXPECT_EQ(engine.status(), Status::starting());
  ASSERT_TRUE(waitUntil([&] { return opener.waiting() == 1; }));
  EXPECT_EQ(opener.folders(), std::vector<QString>{modelFolder(defaultModel())});
  auto server = std::make_shared<ScriptedServer>();
  opener.succeed(0, server);
  ASSERT_TRUE(waitUntil([&] { return engine.status() == Status::ready(); }));
  EXPECT_EQ(engine.server(), server);
  EXPECT_EQ(opener.folders().size(), 1u) << "the second load saw the first one running";
  engine.load();
  EXPECT_EQ(opener.folders().size(), 1u);

  // Enabled: another model restarts, here into a missing model.
  engine.setEnabled(true);
  engine.select(other);
  EXPECT_EQ(engine.status(), Status::modelMissing());
  EXPECT_EQ(engine.server(), nullptr);
  EXPECT_EQ(server->shutDowns(), 1);

  EXPECT_EQ(lines.lines, QStringList({"Loading gemma-4-e2b-it", "gemma-4-e2b-it ready, loaded in 1.250000 s"}));
}

// The server opens each model with its catalogue entry's tokenizer flag.
TEST_F(EngineTest, OpensWithTheEntrysTokenizerFlag) {
  const LocalModel& ministral = find(QStringLiteral("ministral-3-3b-it"));
  for (const LocalModel* model : {&defaultModel(), &ministral}) {
    install(*model);
    engine.select(*model);
    engine.load();
    ASSERT_TRUE(waitUntil([&] { return opener.waiting() == 1; }));
    opener.succeed(opener.folders().size() - 1, std::make_shared<ScriptedServer>());
    ASSERT_TRUE(waitUntil([&] { return engine.status() == Status::ready(); }));
    engine.stop();
  }
  EXPECT_EQ(opener.folders(), (std::vector<QString>{modelFolder(defaultModel()), modelFolder(ministral)}));
  EXPECT_EQ(opener.fixMistralRegexFlags(), (std::vector<bool>{false, true}));
}

TEST_F(EngineTest, LoadOvertakenByANewerOneIsUndone) {
  install(defaultModel());
  engine.load();
  ASSERT_TRUE(waitUntil([&] { return opener.waiting() == 1; }));
  engine.stop();
  EXPECT_EQ(engine.status(), Status::stopped()) << "stop while starting takes effect at once";
  engine.load();
  ASSERT_TRUE(waitUntil([&] { return opener.waiting() == 2; }));
  EXPECT_EQ(engine.generation(), 3);
  EXPECT_TRUE(opener.cancelled(0)) << "the overtaken open is told to stop at its next step";
  EXPECT_FALSE(opener.cancelled(1));

  auto newer = std::make_shared<ScriptedServer>();
  auto older = std::make_shared<ScriptedServer>();
  opener.succeed(1, newer);
  ASSERT_TRUE(waitUntil([&] { return engine.server() == newer; }));
  opener.succeed(0, older);
  ASSERT_TRUE(waitUntil([&] { return older->shutDowns() == 1; }));
  EXPECT_EQ(engine.server(), newer);
  EXPECT_EQ(engine.status(), Status::ready());
  EXPECT_EQ(newer->shutDowns(), 0);

  // A stale failure is ignored too.
  engine.stop();
  engine.load();
  ASSERT_TRUE(waitUntil([&] { return opener.waiting() == 1; }));
  engine.stop();
  opener.fail(2, "weights missing");
  QThreadPool::globalInstance()->waitForDone();
  QCoreApplication::processEvents();
  EXPECT_EQ(engine.status(), Status::stopped());
}

TEST_F(EngineTest, LoadFailureIsShownAndTheNextLoadTriesAgain) {
  quen::testing::LogCapture lines("com.quenbrook.local-model");
  install(defaultModel());
  engine.load();
  ASSERT_TRUE(waitUntil([&] { return opener.waiting() == 1; }));
  opener.fail(0, "no weights in the folder");
  ASSERT_TRUE(waitUntil([&] { return engine.status().kind == Status::Kind::failed; }));
  EXPECT_EQ(engine.status().text, "Could not load Gemma 4 E2B: no weights in the folder");
  EXPECT_EQ(lines.lines.last(), "Loading gemma-4-e2b-it failed: no weights in the folder");
  engine.load();
  EXPECT_EQ(engine.status(), Status::starting());
  ASSERT_TRUE(waitUntil([&] { return opener.waiting() == 1; }));
  opener.succeed(1, std::make_shared<ScriptedServer>());
  ASSERT_TRUE(waitUntil([&] { return engine.status() == Status::ready(); }));
}

TEST_F(EngineTest, DownloadEndLoadsOrDerivesTheCurrentModel) {
  engine.downloadEnded(defaultModel());
  EXPECT_EQ(engine.status(), Status::modelMissing());
  install(defaultModel());
  engine.downloadEnded(catalog()[1]);
  EXPECT_EQ(engine.status(), Status::modelMissing()) << "another model's download leaves the status alone";
  engine.setEnabled(true);
  engine.downloadEnded(defaultModel());
  EXPECT_EQ(engine.status(), Status::starting());
  ASSERT_TRUE(waitUntil([&] { return opener.waiting() == 1; }));
  opener.fail(0, "x");
  ASSERT_TRUE(waitUntil([&] { return engine.status().kind == Status::Kind::failed; }));
}

TEST_F(EngineTest, RequestsWhileNotRunningAreAnsweredAtOnce) {
  const auto reply = resultOf(engine.generate(CompleteMode::complete, "Hi", "i", "s", "p", {}, {}, {}));
  EXPECT_EQ(reply.error, "Gemma 4 E2B is not running");
  EXPECT_FALSE(reply.cancelled);
  EXPECT_TRUE(reply.suggestions.isEmpty() && reply.reply.isEmpty() && reply.note.isEmpty());
  EXPECT_EQ(engine.nextID(), 0);
  const QString before = log.lastCheck();
  engine.readAhead("i", "s", "p");
  QCoreApplication::processEvents();
  EXPECT_EQ(log.lastCheck(), before);
}

TEST_F(EngineTest, GenerateStreamsEventsInOrderThenTheReply) {
  auto server = std::make_shared<ScriptedServer>();
  bringUp(server);

  PromptContext context;
  context.title = "Chat";
  context.connected = "[c1] Lunch with Ana";
  context.phrases = {{"home", "12 High St"}, {"empty", ""}, {"mail", "a@b.c"}};
  context.writing = "not passed";
  QStringList seen;
  auto future = engine.generate(
      CompleteMode::draft, "", "instr", "shared", "prompt", context,
      [&](const QStringList& list) { seen.append("partial " + list.join("|")); },
      [&](const QString& text) { seen.append("growing " + text); });
  ASSERT_EQ(server->requests().size(), 1u);
  const SuggestRequest request = server->requests()[0];
  EXPECT_EQ(request.id, 1);
  EXPECT_EQ(request.mode, SuggestRequest::Mode::draft);
  EXPECT_EQ(request.instructions, "instr");
  EXPECT_EQ(request.shared, "shared");
  EXPECT_EQ(request.prompt, "prompt");
  EXPECT_EQ(request.context.title, "Chat");
  EXPECT_EQ(request.context.connected, "[c1] Lunch with Ana\n12 High St\na@b.c");

  server->send(0, SuggestEvent::growing("Sounds"));
  server->send(0, SuggestEvent::partial({"Sounds good"}));
  server->send(0, SuggestEvent::growing("ignored order check"));
  SuggestReply done;
  done.suggestions = {"Sounds good"};
  done.unguarded = {"Sounds good", "See you at 3"};
  done.reply = "{...}";
  done.note = "page already read";
  done.replyingTo = "lunch?";
  server->finish(0, Outcome::done(done));
  const auto reply = resultOf(future);
  EXPECT_EQ(seen, QStringList({"growing Sounds", "partial Sounds good", "growing ignored order check"}))
      << "every event reaches its handler before the reply";
  EXPECT_EQ(reply.suggestions, done.suggestions);
  EXPECT_EQ(reply.unguarded, done.unguarded);
  EXPECT_EQ(reply.fieldKind, "");
  EXPECT_EQ(reply.replyingTo, "lunch?");
  EXPECT_EQ(reply.note, "page already read");
  EXPECT_EQ(reply.error, std::nullopt);

  auto failing = engine.generate(CompleteMode::complete, "x", "", "", "", {}, {}, {});
  EXPECT_EQ(server->requests()[1].id, 2);
  server->finish(1, Outcome::failed("RuntimeError: out of memory"));
  const auto failed = resultOf(failing);
  EXPECT_EQ(failed.error, "RuntimeError: out of memory");
  EXPECT_FALSE(failed.cancelled);
}

TEST_F(EngineTest, CancellingTheCallerCancelsExactlyItsRequest) {
  auto server = std::make_shared<ScriptedServer>();
  bringUp(server);
  CancellationToken first;
  CancellationToken second;
  auto a = engine.generate(CompleteMode::complete, "x", "", "", "", {}, {}, {}, first);
  auto b = engine.generate(CompleteMode::complete, "y", "", "", "", {}, {}, {}, second);
  second.cancel();
  const auto cancelled = resultOf(b);
  EXPECT_TRUE(cancelled.cancelled);
  EXPECT_EQ(cancelled.error, "Cancelled");
  EXPECT_EQ(server->cancelledIDs(), std::vector<qint64>{2});
  server->finish(0, Outcome::done({}));
  EXPECT_FALSE(resultOf(a).cancelled);
  first.cancel();
  EXPECT_EQ(server->cancelledIDs(), std::vector<qint64>{2}) << "a finished request is not cancelled";

  // Cancelled before it starts: the server hears of it at once.
  CancellationToken early;
  early.cancel();
  EXPECT_TRUE(resultOf(engine.generate(CompleteMode::complete, "z", "", "", "", {}, {}, {}, early)).cancelled);
  EXPECT_EQ(server->cancelledIDs(), (std::vector<qint64>{2, 3}));
}

TEST_F(EngineTest, ReadAheadReportsInTheRequestLog) {
  auto server = std::make_shared<ScriptedServer>();
  bringUp(server);
  clock.advance(std::chrono::seconds(3));
  engine.readAhead("i", "s", "p");
  ASSERT_TRUE(waitUntil([&] { return log.lastCheck() == "Gemma 4 E2B: field read ahead (page read in 12 ms)"; }))
      << log.lastCheck().toStdString();
  EXPECT_EQ(log.lastCheckAt(), clock.now());
  EXPECT_EQ(server->readAheads(), 1);
}

TEST(TypingEngine, RawValues) {
  EXPECT_EQ(typingEngineRawValue(TypingEngine::apple), "apple");
  EXPECT_EQ(typingEngineRawValue(TypingEngine::local), "gemma");
  EXPECT_EQ(typingEngineFromRawValue("gemma"), TypingEngine::local);
  EXPECT_EQ(typingEngineFromRawValue("local"), std::nullopt);
}

}  // namespace

namespace {

TEST_F(EngineTest, DownloadOfTheCurrentModelLoadsItAndRemovalStopsIt) {
  ModelInstalls::Dependencies deps;
  deps.appFolder = home.path().toStdString();
  deps.defaultID = defaultModel().id;
  deps.prefetchDeclined = [] { return true; };
  deps.download = [](const engine::Source&, const std::filesystem::path& folder,
                     const engine::DownloadProgress& progress, const CancellationToken&) {
    std::filesystem::create_directories(folder);
    QFile config(QString::fromStdString((folder / "config.json").string()));
    config.open(QIODevice::WriteOnly);
    progress(2, 2);
  };
  LocalModelEngine local(opener.opener(), log, deps);
  local.setEnabled(true);
  local.load();
  EXPECT_EQ(local.status(), Status::modelMissing());
  QSignalSpy versions(&local, &LocalModelEngine::catalogVersionChanged);

  local.install(defaultModel());
  ASSERT_TRUE(waitUntil([&] { return opener.waiting() == 1; })) << "the finished download loads the model";
  EXPECT_EQ(local.catalogVersion(), 1);
  EXPECT_EQ(versions.count(), 1);
  auto server = std::make_shared<ScriptedServer>();
  opener.succeed(0, server);
  ASSERT_TRUE(waitUntil([&] { return local.status() == Status::ready(); }));

  local.remove(catalog()[1]);
  EXPECT_EQ(local.status(), Status::ready()) << "removing another model leaves this one running";
  local.remove(defaultModel());
  EXPECT_EQ(local.status(), Status::modelMissing());
  EXPECT_EQ(local.server(), nullptr);
  EXPECT_EQ(server->shutDowns(), 1);
  EXPECT_FALSE(isInstalled(defaultModel()));
  EXPECT_EQ(local.catalogVersion(), 3);
}

}  // namespace
