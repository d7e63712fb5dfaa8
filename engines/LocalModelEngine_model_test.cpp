// The local engine on a real model (SmolLM2-135M-Instruct in 8 bits, as the
// catalogue's models are, placed in the models folder as a finished download
// leaves it): loaded, read ahead, and asked a complete-mode and a draft-mode
// request through the dispatch.
#include "engines/LocalModelEngine.h"

#include "core/testing/TestModels.h"
#include "engines/CompletionDispatch.h"
#include "engines/FoundationBridge.h"
#include "engines/testing/EngineFixture.h"
#include "engines/testing/SmolLM2Install.h"
#include "engine/models/testing/ReferenceModels.h"
#include "platform/sim/SimOnDeviceModel.h"
#include "prompt/PromptBuilder.h"

#include <mlx/memory.h>

using namespace quen;
using namespace quen::testing;

namespace {

constexpr int modelWaitMs = 300000;

class LocalModelOnSmolLM2 : public ::testing::Test {
 protected:
  void SetUp() override {
    QUEN_REQUIRE_MODEL(published, "HuggingFaceTB/SmolLM2-135M-Instruct");
    const FetchedModel fetched = models::testing::quantizedModel(published, "SmolLM2-135M-Instruct-8bit-g64");
    ASSERT_FALSE(fetched.folder.isEmpty()) << fetched.error.toStdString();
    ASSERT_TRUE(home.isValid());
    log.setDiskSwitch([] { return false; });
    sim.setPresent(false);
    placeModel(fetched.folder, model);
    ASSERT_TRUE(isInstalled(model));
  }
  void TearDown() override { qunsetenv("QUENBROOK_HOME"); }

  CompletionResult ask(CompletionRequest r) {
    // Generous: the portable kernels on a slow machine still answer.
    r.deadline = QDateTime::currentDateTime().addSecs(240);
    auto future = requestCompletion(std::move(r), {&engine, &bridge, &log, nullptr});
    EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, modelWaitMs));
    return future.result();
  }

  static bool useHome(const QTemporaryDir& dir) { return qputenv("QUENBROOK_HOME", dir.path().toUtf8()); }

  QTemporaryDir home;
  bool homeSet = useHome(home);
  RequestLog log;
  SimOnDeviceModel sim;
  FoundationBridge bridge{sim};
  LocalModel model = smolLM2Model();
  LocalModelEngine engine{dunmarrowOpener(), log};
};

TEST_F(LocalModelOnSmolLM2, AnswersCompleteAndDraftRequests) {
  engine.select(model);
  EXPECT_EQ(engine.status(), LocalModelEngine::Status::stopped());
  engine.setEnabled(true);
  engine.load();
  ASSERT_TRUE(QTest::qWaitFor([&] { return engine.status().kind != LocalModelEngine::Status::Kind::starting; },
                              modelWaitMs));
  ASSERT_EQ(engine.status(), LocalModelEngine::Status::ready()) << engine.status().text.toStdString();
  ASSERT_TRUE(engine.server());
  EXPECT_GT(engine.server()->loadSeconds(), 0.0);

  PromptContext context;
  context.app = "Mail";
  context.title = "Slides for Friday";
  context.excerpt = "Ana: can you send the slides for the review by Friday?";

  engine.readAhead(PromptBuilder::instructions(CompleteMode::complete, {}),
                   PromptBuilder::sections(context).join('\n') + '\n',
                   PromptBuilder::prompt(CompleteMode::complete, {}, context));
  ASSERT_TRUE(QTest::qWaitFor([&] { return log.lastCheck().startsWith("SmolLM2 135M: field read ahead (page"); },
                              modelWaitMs))
      << log.lastCheck().toStdString();

  CompletionRequest complete;
  complete.mode = CompleteMode::complete;
  complete.prefix = "Hi Ana, I will send the slides";
  complete.host = "Mail";
  complete.context = context;
  QList<QStringList> firsts;
  complete.onFirst = [&](const QStringList& l) { firsts.append(l); };
  const CompletionResult completed = ask(complete);

  ASSERT_EQ(log.entries().size(), 1u);
  const LogEntry& c = log.entries()[0];
  EXPECT_EQ(completed.logID, c.id);
  EXPECT_EQ(c.engine, LogEntry::Engine::local);
  EXPECT_EQ(c.model, "SmolLM2 135M");
  EXPECT_EQ(c.status, LogEntry::Status::done);
  EXPECT_EQ(c.error, std::nullopt);
  EXPECT_EQ(c.instructions, PromptBuilder::instructions(CompleteMode::complete, {}));
  EXPECT_EQ(c.prompt, PromptBuilder::prompt(CompleteMode::complete, complete.prefix, context));
  EXPECT_FALSE(c.rawResponse.isEmpty());
  EXPECT_TRUE(c.warmth.startsWith("page already read")) << "the read-ahead filled the prompt cache: "
                                                        << c.warmth.toStdString();
  EXPECT_EQ(c.suggestions, completed.suggestions);
  EXPECT_LE(completed.suggestions.size(), 3);
  EXPECT_GT(*c.duration, 0.0);
  EXPECT_EQ(c.firstShown.has_value(), !firsts.isEmpty());

  CompletionRequest draft;
  draft.mode = CompleteMode::draft;
  draft.host = "Mail";
  draft.context = context;
  const CompletionResult drafted = ask(draft);
  ASSERT_EQ(log.entries().size(), 2u);
  const LogEntry& d = log.entries()[0];
  EXPECT_EQ(drafted.logID, d.id);
  EXPECT_EQ(d.engine, LogEntry::Engine::local);
  EXPECT_EQ(d.mode, CompleteMode::draft);
  EXPECT_EQ(d.error, std::nullopt);
  EXPECT_TRUE(d.rawResponse.contains("\nfield_kind: ")) << d.rawResponse.toStdString();
  EXPECT_EQ(d.suggestions, drafted.suggestions);
  EXPECT_EQ(engine.nextID(), 2);

  engine.stop();
  EXPECT_EQ(engine.status(), LocalModelEngine::Status::stopped());
  EXPECT_FALSE(engine.server());
}

// Clicking through model rows stops and starts a load each time: the
// overtaken loads stop at their next step instead of all running in full side
// by side (ten of them once held nine times the memory of one).
TEST_F(LocalModelOnSmolLM2, OvertakenLoadsStopAndFreeWhatTheyMade) {
  namespace mx = mlx::core;
  engine.select(model);
  auto loaded = [&] {
    return QTest::qWaitFor([&] { return engine.status().kind != LocalModelEngine::Status::Kind::starting; },
                           modelWaitMs) &&
           engine.status() == LocalModelEngine::Status::ready();
  };
  auto released = [&](size_t bytes) {
    return QTest::qWaitFor([&] { return mx::get_active_memory() <= bytes; }, modelWaitMs);
  };
  const size_t before = mx::get_active_memory();
  mx::reset_peak_memory();
  engine.load();
  ASSERT_TRUE(loaded()) << engine.status().text.toStdString();
  const size_t one = mx::get_peak_memory() - before;
  const size_t held = mx::get_active_memory() - before;
  engine.stop();
  ASSERT_TRUE(released(before + held / 10));

  mx::reset_peak_memory();
  for (int i = 0; i < 10; ++i) {
    engine.stop();
    engine.load();
  }
  ASSERT_TRUE(loaded()) << engine.status().text.toStdString();
  const size_t ten = mx::get_peak_memory() - before;
  std::printf("peak of one load %.1f MB, of ten overtaking loads %.1f MB\n", one / 1e6, ten / 1e6);
  EXPECT_LT(ten, one * 2);
  // Only the last load's model stays.
  EXPECT_TRUE(QTest::qWaitFor([&] { return mx::get_active_memory() - before < held * 3 / 2; }, modelWaitMs))
      << (mx::get_active_memory() - before) / 1e6 << " MB held";
  engine.stop();
}

}  // namespace
