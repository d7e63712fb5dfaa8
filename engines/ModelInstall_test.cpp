#include "engines/ModelInstall.h"

#include "engine/download/HubClient.h"
#include "engine/download/testing/HubFixture.h"
#include "platform/sim/SimNetworkPath.h"

#include <QSignalSpy>
#include <QTest>

#include <condition_variable>
#include <fstream>

namespace quen {
namespace {

namespace fs = std::filesystem;

std::vector<QString>& logLines() {
  static std::vector<QString> lines;
  return lines;
}

void keepLine(QtMsgType, const QMessageLogContext&, const QString& text) { logLines().push_back(text); }

// A downloader the test drives: each call waits until the test lets it go
// on, reports what it is told to and ends as it is told to.
struct ScriptedDownload {
  std::mutex mutex;
  std::condition_variable cv;
  int calls = 0;
  bool go = false;
  std::function<void(const engine::DownloadProgress&, const CancellationToken&)> script;

  ModelInstalls::Download function() {
    return [this](const engine::Source&, const fs::path&, const engine::DownloadProgress& progress,
                  const CancellationToken& token) {
      CancellationToken(token).onCancel([this] {
        std::lock_guard lock(mutex);
        cv.notify_all();
      });
      std::unique_lock lock(mutex);
      ++calls;
      cv.wait(lock, [&] { return go || token.isCancelled(); });
      token.throwIfCancelled();
      auto run = script;
      lock.unlock();
      if (run) run(progress, token);
    };
  }
  void release() {
    std::lock_guard lock(mutex);
    go = true;
    cv.notify_all();
  }
};

class ModelInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/quen-install-XXXXXX";
    app_ = ::mkdtemp(name);
  }
  void TearDown() override {
    scripted_.release();
    installs_.reset();
    fs::remove_all(app_);
  }
  ModelInstalls& make(std::vector<InstallEntry> catalog = {}) {
    if (catalog.empty()) catalog = {gemma_, small_};
    ModelInstalls::Dependencies deps{app_, catalog, "gemma-4-e2b-it", &network_, &clock_, scripted_.function(),
                                     [this] { return free_; }, [this] { return declined_; }};
    ModelInstalls::Hooks hooks{[this] { ++filesChanged_; },
                               [this](const InstallEntry& e) { finished_.push_back(e.id); },
                               [this](const InstallEntry& e) { removing_.push_back(e.id); },
                               [this](const InstallEntry& e) { removed_.push_back(e.id); }};
    installs_ = std::make_unique<ModelInstalls>(deps, hooks);
    return *installs_;
  }
  void installFiles(const QString& id) {
    fs::create_directories(app_ / "models" / id.toStdString());
    std::ofstream(app_ / "models" / id.toStdString() / "config.json") << "{}";
  }
  void interrupt(const QString& id) {
    fs::create_directories(app_ / "models" / (id.toStdString() + ".download"));
    std::ofstream(app_ / "models" / (id.toStdString() + ".download") / "resume.json") << "{}";
  }
  bool waitIdle() {
    return QTest::qWaitFor([&] { return !installs_->isInstalling(gemma_.id) && !installs_->isInstalling(small_.id); },
                           20000);
  }

  fs::path app_;
  InstallEntry gemma_{"gemma-4-e2b-it", {"g/it", "main", "g/it-8bit", "main"}, 4.9};
  InstallEntry small_{"small", {"s/m", "main", "s/m", "main"}, 0.3};
  SimNetworkPath network_;
  ManualClock clock_;
  ScriptedDownload scripted_;
  std::optional<int64_t> free_;
  bool declined_ = false;
  std::vector<QString> finished_, removing_, removed_;
  int filesChanged_ = 0;
  std::unique_ptr<ModelInstalls> installs_;
};

TEST_F(ModelInstallTest, InstallingTwiceStartsOneDownloadThatEndsCleanly) {
  auto& installs = make();
  installs.install(gemma_);
  installs.install(gemma_);
  EXPECT_EQ(installs.installs().at(gemma_.id),
            (Install{std::nullopt, QStringLiteral("Starting…"), 0, 0, std::nullopt}));
  EXPECT_TRUE(fs::is_directory(app_ / "models"));
  scripted_.release();
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(scripted_.calls, 1);
  EXPECT_TRUE(installs.installs().empty());
  EXPECT_TRUE(installs.installErrors().empty());
  EXPECT_EQ(filesChanged_, 1);
  EXPECT_EQ(finished_, std::vector<QString>{gemma_.id});
}

TEST_F(ModelInstallTest, ProgressReachesTheMainThreadAtMostTwiceASecondPlusTheLastReport) {
  auto& installs = make();
  // 100 reports 0.1 s apart on the downloader's thread, then the last one.
  scripted_.script = [&](const engine::DownloadProgress& progress, const CancellationToken&) {
    for (int i = 0; i < 100; ++i) {
      progress(i * 10, 1000);
      clock_.advance(std::chrono::milliseconds(100));
    }
    progress(1000, 1000);
  };
  installs.install(gemma_);
  std::vector<int64_t> seen;
  QObject::connect(&installs, &ModelInstalls::installsChanged, [&] {
    if (installs.installs().count(gemma_.id) && installs.installs().at(gemma_.id).stage == "Downloading")
      seen.push_back(installs.installs().at(gemma_.id).bytesDone);
  });
  scripted_.release();
  ASSERT_TRUE(waitIdle());
  // 10 s of reports: one per half second, then the final one.
  EXPECT_EQ(seen.size(), 21u);
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen[1], 50);
  EXPECT_EQ(seen.back(), 1000);
}

TEST_F(ModelInstallTest, SpeedIsSmoothedAndShownFromThreeSecondsAfterTheFirstReport) {
  auto& installs = make();
  installs.install(gemma_);
  auto record = [&](int64_t done, int64_t total, int ms) {
    clock_.advance(std::chrono::milliseconds(ms));
    installs.recordProgress(gemma_, done, total);
    return installs.installs().at(gemma_.id);
  };
  Install first = record(1000, 0, 0);
  EXPECT_EQ(first.fraction, 1000.0);  // a total below 2 counts as 1
  EXPECT_EQ(first.stage, "Downloading");
  EXPECT_FALSE(first.bytesPerSecond);
  EXPECT_FALSE(record(1100, 10000, 100).bytesPerSecond);  // 0.1 s: no sample
  EXPECT_FALSE(record(3000, 10000, 900).bytesPerSecond);  // 1 s: rate 2000/s, hidden
  const Install down = record(2500, 10000, 500);          // bytes went down: sample kept
  EXPECT_EQ(down.bytesDone, 2500);
  EXPECT_DOUBLE_EQ(*down.fraction, 0.25);
  const Install shown = record(5000, 10000, 1500);  // 3 s: 0.8 × 2000 + 0.2 × 2000/2 s
  ASSERT_TRUE(shown.bytesPerSecond);
  EXPECT_DOUBLE_EQ(*shown.bytesPerSecond, 0.8 * 2000 + 0.2 * 1000);

  installs.cancel(gemma_.id);
  ASSERT_TRUE(waitIdle());
  installs.recordProgress(gemma_, 9000, 10000);  // after the end: dropped
  EXPECT_TRUE(installs.installs().empty());
}

TEST_F(ModelInstallTest, ACancelLeavesNoTraceAndAFailureItsText) {
  auto& installs = make();
  installs.install(gemma_);
  installs.cancel(gemma_.id);
  ASSERT_TRUE(waitIdle());
  EXPECT_TRUE(installs.installs().empty());
  EXPECT_TRUE(installs.installErrors().empty());
  EXPECT_EQ(filesChanged_, 1);

  scripted_.script = [](const engine::DownloadProgress&, const CancellationToken&) {
    throw engine::hub::HttpError(404, "g/it", "g/it", "Repository not found");
  };
  scripted_.release();
  installs.install(gemma_);
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(installs.installErrors().at(gemma_.id),
            QString::fromUtf8("The Hugging Face hub has no g/it (HTTP 404 Not Found: “Repository not found”). "
                              "The model may have moved or been removed. Choose another model."));
  EXPECT_EQ(filesChanged_, 2);
  EXPECT_EQ(finished_.size(), 2u);

  scripted_.script = nullptr;
  installs.install(gemma_);  // a new attempt clears the old text at once
  EXPECT_TRUE(installs.installErrors().empty());
  ASSERT_TRUE(waitIdle());
}

// A download cut off between moving the old model aside and moving the new
// one in left no model folder: the old one is back at the next start, also
// with no network.
TEST_F(ModelInstallTest, AModelMovedAsideByACutOffDownloadIsBackAtStart) {
  fs::create_directories(app_ / "models" / "small.previous");
  std::ofstream(app_ / "models" / "small.previous" / "config.json") << "{}";
  fs::create_directories(app_ / "models" / "small.download");
  auto& installs = make();
  EXPECT_TRUE(installs.isInstalled(small_));
  EXPECT_FALSE(fs::exists(app_ / "models" / "small.previous"));
  EXPECT_FALSE(installs.isInstalled(gemma_));
}

TEST_F(ModelInstallTest, ALastingFailureIsNotTriedAgainAtLaunchUntilTheUserAsks) {
  using Throw = std::function<void()>;
  struct Case {
    const char* what;
    Throw fail;
    bool lasting;
  };
  const Case cases[] = {
      {"refused", [] { throw engine::hub::HttpError(403, "g/it", "config.json", "Access restricted"); }, true},
      {"missing", [] { throw engine::hub::HttpError(404, "g/it-8bit", "g/it-8bit", ""); }, true},
      {"bad files", [] { throw engine::hub::BadFilesError("g/it", "a file is not valid JSON"); }, true},
      {"out of memory", [] { throw std::bad_alloc(); }, true},
      {"busy hub", [] { throw engine::hub::HttpError(503, "g/it", "config.json", ""); }, false},
      {"offline", [] { throw engine::hub::NetworkError("Network error for https://hub/: Could not resolve host"); },
       false},
  };
  for (const Case& c : cases) {
    fs::remove_all(app_ / "models");
    interrupt(gemma_.id);  // the journal a failed download leaves
    auto& first = make();
    scripted_.script = [&c](const engine::DownloadProgress&, const CancellationToken&) { c.fail(); };
    scripted_.release();
    first.install(gemma_);
    ASSERT_TRUE(waitIdle()) << c.what;
    const QString error = first.installErrors().at(gemma_.id);
    EXPECT_TRUE(error.contains("g/it")) << c.what << ": the repository is named";
    installs_.reset();
    scripted_.go = false;
    scripted_.script = nullptr;

    // The next launch, before onboarding is done.
    auto& next = make();
    QSignalSpy decided(&next, &ModelInstalls::launchDecided);
    next.startAtLaunch(false);
    if (c.lasting) {
      EXPECT_FALSE(next.isInstalling(gemma_.id)) << c.what;
      EXPECT_EQ(next.installErrors().at(gemma_.id), error) << c.what << ": the reason stays on show";
      EXPECT_EQ(next.failureMark(gemma_), error);
      // Asked again, it goes.
      next.install(gemma_);
      EXPECT_TRUE(next.isInstalling(gemma_.id));
      EXPECT_FALSE(next.failureMark(gemma_)) << c.what;
      EXPECT_TRUE(next.installErrors().empty());
    } else {
      ASSERT_TRUE(decided.wait(20000)) << c.what;
      EXPECT_TRUE(next.isInstalling(gemma_.id)) << c.what << ": worth another try";
      EXPECT_FALSE(next.failureMark(gemma_));
    }
    scripted_.release();
    ASSERT_TRUE(waitIdle());
    installs_.reset();
    scripted_.go = false;
  }
}

TEST_F(ModelInstallTest, RemoveDeletesTheModelButNotARunningDownload) {
  auto& installs = make();
  installFiles(small_.id);
  interrupt(small_.id);
  installs.remove(small_);
  EXPECT_FALSE(installs.isInstalled(small_));
  EXPECT_TRUE(fs::exists(app_ / "models" / "small.download" / "resume.json"));
  EXPECT_EQ(removing_, std::vector<QString>{small_.id});
  EXPECT_EQ(removed_, std::vector<QString>{small_.id});
  EXPECT_EQ(filesChanged_, 1);
}

TEST_F(ModelInstallTest, LaunchResumesInterruptedDownloadsAndFetchesTheDefaultOnlyWhenAllowed) {
  struct Case {
    const char* what;
    bool onboardingDone;
    bool declined;
    NetworkState network;
    std::optional<int64_t> free;
    std::vector<QString> started;
    QString logLine;
  };
  const Case cases[] = {
      {"onboarding done: only the interrupted one", true, false, {}, std::nullopt, {"small"},
       "Downloading small at launch"},
      {"first launch: the default, then the interrupted", false, false, {}, std::nullopt,
       {"gemma-4-e2b-it", "small"}, "Downloading gemma-4-e2b-it at launch"},
      {"declined", false, true, {}, std::nullopt, {"small"}, {}},
      {"offline", false, false, {false, false, false}, std::nullopt, {},
       "Not downloading at launch: offline"},
      {"metered", false, false, {true, false, true}, std::nullopt, {}, "Not downloading at launch: metered network"},
      {"8 GB free: enough for 4.9 GB", false, false, {}, 8'000'000'000, {"gemma-4-e2b-it", "small"}, {}},
      {"7 GB free: the default is skipped", false, false, {}, 7'000'000'000, {"small"},
       "Not downloading gemma-4-e2b-it at launch: not enough disk space"},
  };
  for (const auto& c : cases) {
    fs::remove_all(app_ / "models");
    interrupt(small_.id);
    declined_ = c.declined;
    network_.setState(c.network);
    free_ = c.free;
    auto& installs = make();
    QSignalSpy decided(&installs, &ModelInstalls::launchDecided);
    logLines().clear();
    const auto previous = qInstallMessageHandler(keepLine);
    installs.startAtLaunch(c.onboardingDone);
    const bool done = decided.wait(20000);
    qInstallMessageHandler(previous);
    ASSERT_TRUE(done) << c.what;
    if (!c.logLine.isEmpty()) {
      EXPECT_NE(std::find(logLines().begin(), logLines().end(), c.logLine), logLines().end()) << c.what;
    }
    std::vector<QString> started;
    for (const auto& e : {gemma_, small_})
      if (installs.isInstalling(e.id)) started.push_back(e.id);
    EXPECT_EQ(started, c.started) << c.what;
    scripted_.release();
    ASSERT_TRUE(waitIdle());
    installs_.reset();
    scripted_.go = false;
  }
}

TEST_F(ModelInstallTest, NoPrefetchOnceAnyModelIsInstalledOrTheDefaultIsResumed) {
  auto& installs = make();
  EXPECT_TRUE(installs.prefetchCandidate(false, {}));
  EXPECT_FALSE(installs.prefetchCandidate(false, {gemma_}));
  installFiles(small_.id);
  EXPECT_FALSE(installs.prefetchCandidate(false, {}));
}

TEST_F(ModelInstallTest, LeftoversOfAnEarlierSetupAreRemoved) {
  fs::create_directories(app_ / "venv" / "bin");
  fs::create_directories(app_ / "python");
  std::ofstream(app_ / "setup.log") << "x";
  std::ofstream(app_ / "keep.txt") << "x";
  make();
  installs_.reset();  // waits for the removal
  EXPECT_FALSE(fs::exists(app_ / "venv"));
  EXPECT_FALSE(fs::exists(app_ / "python"));
  EXPECT_FALSE(fs::exists(app_ / "setup.log"));
  EXPECT_TRUE(fs::exists(app_ / "keep.txt"));
}

// The real downloader against the loopback hub.
class InstallFromHubTest : public quen::engine::testing::HubFixture {};

TEST_F(InstallFromHubTest, AnInstallFinishesAndACancelledOneLeavesNothing) {
  hub_.addFile("o/m", "config.json", R"({"model_type":"llama"})");
  std::vector<quen::engine::testing::FakeTensor> tensors;
  for (int i = 0; i < 30; ++i) {
    tensors.push_back({"model.w" + std::to_string(i), std::string(64, 'w')});
    tensors.push_back({"mtp.w" + std::to_string(i), std::string(8, 'x')});
  }
  hub_.addFile("o/m", "model.safetensors", quen::engine::testing::makeSafetensors(tensors));
  const InstallEntry entry{"m", {"o/m", std::string(40, 'c'), "o/m", std::string(40, 'c')}, 0.001};
  std::vector<QString> finished;
  ModelInstalls installs({folder_, {entry}, "m", nullptr, nullptr, {}, [] { return std::nullopt; }, [] { return false; }},
                         {{}, [&](const InstallEntry& e) { finished.push_back(e.id); }, {}, {}});
  std::vector<Install> seen;
  QObject::connect(&installs, &ModelInstalls::installsChanged, [&] {
    if (installs.installs().count("m")) seen.push_back(installs.installs().at("m"));
  });
  installs.install(entry);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !installs.isInstalling("m"); }, 20000));
  EXPECT_TRUE(installs.installErrors().empty());
  EXPECT_TRUE(installs.isInstalled(entry));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().bytesDone, 30 * 64);
  EXPECT_EQ(seen.back().fraction, 1.0);

  fs::remove_all(installs.modelFolder(entry));
  hub_.holdRangesAfter(5);
  installs.install(entry);
  ASSERT_TRUE(QTest::qWaitFor([&] { return hub_.requests().size() > 8; }, 20000));
  installs.cancel("m");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !installs.isInstalling("m"); }, 20000));
  EXPECT_TRUE(installs.installErrors().empty());
  EXPECT_FALSE(fs::exists(folder_ / "models" / "m"));
  EXPECT_FALSE(fs::exists(folder_ / "models" / "m.download"));
  EXPECT_EQ(finished.size(), 2u);
}

}  // namespace
}  // namespace quen
