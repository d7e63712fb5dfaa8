// The model server on SmolLM2-135M-Instruct: the built-in run, newest wins,
// cancel, read-ahead and shut-down.
#include "engine/DunmarrowServer.h"

#include "core/testing/TestModels.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>

using quen::engine::DunmarrowServer;
using Kind = DunmarrowServer::Outcome::Kind;

namespace {

const QString repo = QStringLiteral("HuggingFaceTB/SmolLM2-135M-Instruct");

int processThreads() {
  int count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) count++;
  return count;
}

quen::SuggestRequest requestWith(qint64 id, const QString& typed, const QString& title = QStringLiteral("Tavo")) {
  quen::SuggestRequest r = DunmarrowServer::warmUpRequest();
  r.id = id;
  r.prefix = typed;
  r.shared.replace(QStringLiteral("Title: Tavo"), QStringLiteral("Title: ") + title);
  r.prompt = r.shared + "<text_before_caret>" + typed + "</text_before_caret>";
  return r;
}

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QUEN_REQUIRE_MODEL(model, repo);
    server = DunmarrowServer::open(model.folder.toStdString(), false);
  }
  void TearDown() override {
    if (server) server->shutDown().waitForFinished();
  }
  std::shared_ptr<DunmarrowServer> server;
};

TEST_F(ServerTest, OpenWarmsUpAndReadAheadFillsThePromptCache) {
  EXPECT_GT(server->loadSeconds(), 0.0);
  const auto& warm = DunmarrowServer::warmUpRequest();
  // The built-in run left its head in the prompt cache.
  EXPECT_EQ(server->readAhead(warm.instructions, warm.shared, warm.prompt).result(), "page already read");

  const QString shared = QStringLiteral("<page>\nApp: Mail\nTitle: Invoice\n</page>\n");
  const QString prompt = shared + "<text_before_caret>Thanks for</text_before_caret>";
  const QString first = server->readAhead(warm.instructions, shared, prompt).result();
  EXPECT_TRUE(QRegularExpression("^page read in \\d+ ms$").match(first).hasMatch()) << first.toStdString();
  EXPECT_EQ(server->readAhead(warm.instructions, shared, prompt).result(), "page already read");
  auto [active, cache] = DunmarrowServer::memoryUse();
  EXPECT_GT(active, 0);
  EXPECT_GE(cache, 0);
}

// Request N is running when N+1 comes: N stops at its next step and ends
// cancelled, N+1 then runs. The newer request is given from inside N's first
// event; a sampled answer may stream none, so a few rounds are allowed.
// Then a request older than the newest, and one cancelled before it was
// given, end cancelled without touching the model; the cancelled id leaves
// the cancelled set.
TEST_F(ServerTest, NewestRequestWinsAndCancelledRequestsNeverRun) {
  qint64 newest = 0;
  bool interrupted = false;
  for (int round = 0; round < 4 && !interrupted; ++round) {
    const qint64 id = 10 * round + 5;
    std::promise<QFuture<DunmarrowServer::Outcome>> next;
    std::atomic<bool> gaveNext = false;
    std::atomic<int> eventsAfterNext = 0;
    auto running = server->suggest(requestWith(id, QStringLiteral("I think we should ")), [&](const quen::SuggestEvent&) {
      if (gaveNext.exchange(true)) {
        eventsAfterNext++;
        return;
      }
      // A finished message: its run ends without the model, so the test stays short.
      next.set_value(server->suggest(requestWith(id + 1, QStringLiteral("Sounds good.")), [](const auto&) {}));
    });
    const auto outcome = running.result();
    newest = id + 1;
    if (!gaveNext) continue;
    interrupted = true;
    EXPECT_EQ(outcome.kind, Kind::cancelled);
    EXPECT_EQ(eventsAfterNext, 0);
    const auto newer = next.get_future().get().result();
    EXPECT_EQ(newer.kind, Kind::done) << newer.text.toStdString();
    EXPECT_EQ(newer.reply.note, "message looks finished");
  }
  ASSERT_TRUE(interrupted) << "no request streamed an event";

  // Each on a page of its own: had the request reached the model, its page
  // would be in the prompt cache afterwards.
  const auto pageUnread = [&](const quen::SuggestRequest& r) {
    return server->readAhead(r.instructions, r.shared, r.prompt).result().startsWith("page read in ");
  };
  std::atomic<int> olderEvents = 0;
  const auto olderRequest = requestWith(newest - 2, QStringLiteral("see"), QStringLiteral("Older"));
  auto older = server->suggest(olderRequest, [&](const auto&) { olderEvents++; });
  EXPECT_EQ(older.result().kind, Kind::cancelled);
  EXPECT_EQ(olderEvents, 0);
  EXPECT_TRUE(pageUnread(olderRequest));

  const qint64 cancelled = newest + 1;
  server->cancel(cancelled);
  const auto cancelledRequest = requestWith(cancelled, QStringLiteral("see"), QStringLiteral("Cancelled"));
  EXPECT_EQ(server->suggest(cancelledRequest, [](const auto&) {}).result().kind, Kind::cancelled);
  EXPECT_TRUE(pageUnread(cancelledRequest));
  EXPECT_EQ(server->suggest(requestWith(cancelled, QStringLiteral("See you then.")), [](const auto&) {}).result().kind,
            Kind::done);
}

// A request queued before the shut-down runs with the model; afterwards
// every request and read-ahead fails with the turned-off text.
TEST_F(ServerTest, ShutDownLetsQueuedWorkFinishThenRefuses) {
  auto queued = server->suggest(requestWith(10, QStringLiteral("sounds good, see")), [](const auto&) {});
  auto down = server->shutDown();
  EXPECT_EQ(queued.result().kind, Kind::done) << queued.result().text.toStdString();
  down.waitForFinished();
  auto after = server->suggest(requestWith(11, QStringLiteral("ok")), [](const auto&) {}).result();
  EXPECT_EQ(after.kind, Kind::failed);
  EXPECT_EQ(after.text, "DunmarrowError: The open model was turned off");
  EXPECT_EQ(server->readAhead("i", "s", "p").result(), "failed: The open model was turned off");
  EXPECT_EQ(server->keepWarm({"i"}).result(), "failed: The open model was turned off");
  server->shutDown().waitForFinished();  // a second shut-down does nothing
}

// The instructions' prefix is read once and then held; a request with those
// instructions reads only its own part; a shut-down stops a warm-up at its
// next chunk.
TEST_F(ServerTest, KeepWarmReadsTheInstructionsPrefixOnce) {
  QString instructions = "You finish the user's sentence.\n";
  for (int i = 0; i < 60; ++i) instructions += QString("- Rule %1: keep it short, plain and in the user's voice.\n").arg(i);
  const QString first = server->keepWarm({instructions}).result();
  EXPECT_TRUE(QRegularExpression("^instructions read in \\d+ ms$").match(first).hasMatch()) << first.toStdString();
  EXPECT_EQ(server->keepWarm({instructions}).result(), "instructions already read");

  const QString shared = QStringLiteral("<page>\nApp: Mail\nTitle: Invoice\n</page>\n");
  const QString prompt = shared + "<text_before_caret>Thanks for</text_before_caret>";
  const int64_t before = server->tokensRead();
  EXPECT_EQ(server->readAhead(instructions, shared, prompt).result().left(13), "page read in ");
  EXPECT_LT(server->tokensRead() - before, 40) << "only the page is read";

  QString other = instructions;
  other.replace("Rule", "Point");
  auto warming = server->keepWarm({other});
  server->shutDown().waitForFinished();
  EXPECT_EQ(warming.result(), "failed: The open model was turned off");
}

TEST(ServerOpen, AFolderWithoutAModelFailsToOpen) {
  EXPECT_THROW(DunmarrowServer::open("/nonexistent/model", false), std::exception);
}

// The model loads but its chat template fails when the built-in request is
// rendered: open fails with that error, and the server leaves no thread
// behind (MLX's stream threads included).
TEST(ServerOpen, AFailedWarmUpFailsOpen) {
  QUEN_REQUIRE_MODEL(model, repo);
  QTemporaryDir dir;
  const std::filesystem::path folder = dir.path().toStdString();
  for (const auto& entry : std::filesystem::directory_iterator(model.folder.toStdString()))
    std::filesystem::create_symlink(std::filesystem::canonical(entry.path()), folder / entry.path().filename());
  std::filesystem::remove(folder / "chat_template.jinja");
  std::ofstream(folder / "chat_template.jinja") << "{{ no_such_function('today') }}";
  const auto failToOpen = [&] {
    try {
      DunmarrowServer::open(folder, false);
      ADD_FAILURE() << "open succeeded";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find("no_such_function"), std::string::npos) << e.what();
    }
  };
  failToOpen();  // the first also starts the threads every model run shares
  const int threads = processThreads();
  failToOpen();
  EXPECT_EQ(processThreads(), threads);
}

// A server gives its MLX stream back exactly once: when released without a
// shut-down, and when two shut-downs are queued (behind a page being read,
// so the second is queued before the first stops the worker). Either fault
// shows: a stream never given back keeps its thread, one given back twice
// counts twice among the spare streams.
TEST(ServerOpen, ReleasedServersGiveTheirStreamBackOnce) {
  QUEN_REQUIRE_MODEL(model, repo);
  const auto& warm = DunmarrowServer::warmUpRequest();
  const QString page = QStringLiteral("<page>\nApp: Notes\n</page>\n") + QStringLiteral("A line of notes.\n").repeated(20);
  const auto openAndRelease = [&](int shutDowns) {
    auto server = DunmarrowServer::open(model.folder.toStdString(), false);
    auto busy = server->readAhead(warm.instructions, page, page + "<text_before_caret>Hi</text_before_caret>");
    std::vector<QFuture<void>> downs;
    for (int i = 0; i < shutDowns; ++i) downs.push_back(server->shutDown());
    busy.waitForFinished();
    for (auto& down : downs) down.waitForFinished();
  };
  openAndRelease(1);  // the first also starts the threads every model run shares
  const int threads = processThreads();
  const size_t spare = DunmarrowServer::spareStreams();
  for (int shutDowns : {0, 2}) {
    openAndRelease(shutDowns);
    EXPECT_EQ(processThreads(), threads) << shutDowns << " shut-downs";
    EXPECT_EQ(DunmarrowServer::spareStreams(), spare) << shutDowns << " shut-downs";
  }
}

}  // namespace
