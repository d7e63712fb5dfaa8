// The Models panel driven as a user would, against a real local model
// engine: its servers are scripted, its downloads come from the test's own
// hub on the loopback address. Also the rating bars and the maker tiles.
#include "settings/ModelsPanel.h"

#include "records/UserDefaults.h"
#include "settings/PanelText.h"
#include "settings/RatingBars.h"
#include "settings/styles/Pills.h"
#include "settings/testing/SettingsFixture.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>

#include <unistd.h>

namespace quen {
namespace {

using Trailing = ModelRow::Trailing;
using Status = LocalModelEngine::Status;

TEST(RatingBarsLook, LitBarsTakeTheColourOfTheWholeLevel) {
  const QColor hairline(229, 229, 229);
  struct Case {
    int level;
    std::vector<QColor> bars;
  };
  const Case cases[] = {
      {0, {hairline, hairline, hairline, hairline, hairline}},
      {1, {RatingBars::red(), hairline, hairline, hairline, hairline}},
      {2, {RatingBars::red(), RatingBars::red(), hairline, hairline, hairline}},
      {3, {RatingBars::amber(), RatingBars::amber(), RatingBars::amber(), hairline, hairline}},
      {4, {RatingBars::green(), RatingBars::green(), RatingBars::green(), RatingBars::green(), hairline}},
      {5, std::vector<QColor>(5, RatingBars::green())},
  };
  for (const Case& c : cases) {
    RatingBars bars(QStringLiteral("Speed"), c.level, QStringLiteral("detail"));
    for (int n = 1; n <= 5; ++n) EXPECT_EQ(bars.barColor(n), c.bars[size_t(n - 1)]) << c.level << " bar " << n;
  }
  EXPECT_DOUBLE_EQ(RatingBars::barHeight(1), 5.6);
  EXPECT_DOUBLE_EQ(RatingBars::barHeight(5), 12.0);

  RatingBars speed(QStringLiteral("Speed"), 4, QStringLiteral("0.16 s to the first suggestion"));
  EXPECT_EQ(speed.toolTip(), "0.16 s to the first suggestion");
  EXPECT_EQ(speed.accessibleName(), "Speed: 4 of 5. 0.16 s to the first suggestion");
}

TEST(ProviderMarks, OurOwnLetterTilesByAssetNameWithTheAssetWinning) {
  struct Case {
    std::optional<QString> asset, symbol;
    const char* mark;
  };
  const Case cases[] = {
      {"ProviderGoogle", std::nullopt, "G"},
      {"ProviderQwen", std::nullopt, "Q"},
      {"ProviderHuggingFace", std::nullopt, "H"},
      {"ProviderLiquid", "apple.logo", "L"},
      {std::nullopt, "apple.logo", "sparkle"},
      {std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ProviderLogo(c.asset, c.symbol).mark(), QString::fromUtf8(c.mark));
}

TEST(DownloadPercent, WholePercentsWithTheDecimalsDropped) {
  const std::pair<double, const char*> cases[] = {{0, "0%"}, {0.426, "42%"}, {0.999, "99%"}, {1, "100%"}};
  for (const auto& [fraction, text] : cases) EXPECT_EQ(ModelRow::percentText(fraction), text);
}

class ModelsPanelTest : public testing::SettingsTest {
 protected:
  const LocalModel& small() const { return find(QStringLiteral("qwen3.5-0.8b-it")); }

  void SetUp() override {
    SettingsTest::SetUp();
    // The small catalogue entry on the test's hub: configuration and tokenizer
    // in one repository, 8-bit weights in another.
    const std::string repo = small().repo.toStdString(), weights = small().weights.toStdString();
    hub.addFile(repo, "config.json", R"({"model_type":"qwen3"})");
    hub.addFile(repo, "tokenizer.json", R"({"model":{"type":"BPE"}})");
    hub.addFile(weights, "config.json", R"({"quantization":{"group_size":64,"bits":8}})");
    std::vector<engine::testing::FakeTensor> tensors;
    for (int i = 0; i < 24; ++i) tensors.push_back({"model.w" + std::to_string(i), std::string(4096, 'w')});
    hub.addFile(weights, "model.safetensors", engine::testing::makeSafetensors(tensors));
  }

  void openModels() {
    openWindow(SettingsPanel::models);
    panel = view->models();
  }
  ModelRow* smallRow() const { return panel->row(small().id); }
  static void installFiles(const LocalModel& model) {
    ASSERT_TRUE(QDir().mkpath(modelFolder(model)));
    QFile config(modelFolder(model) + "/config.json");
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("{}");
  }

  // Every row's trailing control lies whole inside the page the window
  // shows (the panel is narrower than its rows' natural width).
  void expectControlsOnPage() {
    QApplication::processEvents();
    QWidget* page = panel->parentWidget();
    while (page && !page->inherits("QAbstractScrollArea")) page = page->parentWidget();
    ASSERT_NE(page, nullptr);
    const QRect visible = static_cast<QAbstractScrollArea*>(page)->viewport()->rect();
    QList<ModelRow*> rows = panel->modelRows();
    rows.prepend(panel->appleRow());
    for (ModelRow* row : rows) {
      for (QWidget* control : row->findChildren<QWidget*>()) {
        if (!control->isVisibleTo(row) || !qobject_cast<QAbstractButton*>(control) || control == row->description())
          continue;
        const QPoint right = control->mapTo(static_cast<QAbstractScrollArea*>(page)->viewport(),
                                            QPoint(control->width(), 0));
        EXPECT_LE(right.x(), visible.right() + 1) << row->titleLabel()->text().toStdString();
      }
    }
  }

  ModelsPanel* panel = nullptr;
};

TEST_F(ModelsPanelTest, WithoutASystemModelTheFirstRowIsTheBuiltInPhrases) {
  openModels();
  ModelRow* apple = panel->appleRow();
  EXPECT_TRUE(apple->selected());
  EXPECT_FALSE(panel->statusLine()->isVisible());
  EXPECT_EQ(apple->titleLabel()->text(), "Built-in phrases");
  EXPECT_EQ(apple->makerLabel()->text(), "Quenbrook");
  EXPECT_EQ(apple->noteLabel()->text(),
            "This computer has no built-in language model. Built-in phrases fill in until a model is installed.");
  EXPECT_EQ(apple->trailing(), Trailing::builtIn);
  for (RatingBars* bars : apple->ratingBars()) EXPECT_FALSE(bars->isVisibleTo(apple)) << "nothing of its own to rate";
  EXPECT_EQ(apple->logo()->mark(), "sparkle");
  ASSERT_EQ(panel->modelRows().size(), catalog().size());
  QStringList names;
  for (ModelRow* row : panel->modelRows()) {
    names << row->titleLabel()->text();
    EXPECT_FALSE(row->selected());
    EXPECT_EQ(row->trailing(), Trailing::download);
  }
  EXPECT_EQ(names, QStringList({"Gemma 4 E2B", "Gemma 4 E4B", "Qwen3.5 2B", "Ministral 3 3B", "Llama 3.2 3B",
                                "Qwen3.5 0.8B", "SmolLM3 3B", "LFM2.5 1.2B"}));
  ModelRow* gemma = panel->modelRows()[0];
  EXPECT_EQ(gemma->makerLabel()->text(), QString::fromUtf8("Google · Apache 2.0"));
  EXPECT_EQ(gemma->downloadButton()->text(), "Download 4.9 GB");
  EXPECT_EQ(gemma->logo()->mark(), "G");
  EXPECT_EQ(gemma->ratingBars()[0]->level(), 5);
  EXPECT_FALSE(gemma->extraLabel()->isVisible());
  picture("settings-models");
  expectControlsOnPage();

  // A system model (a scripted one: Linux has none) shows as itself with
  // its ratings, then goes again.
  engine.notice.reset();
  store->noteAvailability();
  EXPECT_EQ(store->modelKind(), ModelKind::appleIntelligence());
  EXPECT_EQ(apple->titleLabel()->text(), "System model");
  EXPECT_EQ(apple->trailing(), Trailing::builtIn);
  EXPECT_TRUE(apple->ratingBars()[0]->isVisibleTo(apple));
  engine.notice = "This computer cannot run its built-in language model. Built-in phrases fill in until a model is installed.";
  store->noteAvailability();
  EXPECT_EQ(apple->titleLabel()->text(), "Built-in phrases");
}

TEST_F(ModelsPanelTest, LongModelTextsGoOnToMoreLinesInsideTheRow) {
  openModels();
  ModelRow* row = panel->modelRows()[0];
  ModelRow::Look look;
  look.name = QStringLiteral("Qwen3.5 Coder 32B Instruct Preview");
  look.maker = QStringLiteral("Alibaba Cloud Intelligence");
  look.badges = {QStringLiteral("Custom licence for research and commercial use"), QStringLiteral("Not tested yet")};
  look.extra = QStringLiteral("12.4 GB on disk, updated yesterday");
  look.error = QStringLiteral("HTTP 403 for Qwen/Qwen3.5-Coder-32B-Instruct-Preview");
  row->showLook(look);
  picture("settings-models-long-texts", {.allowElision = true});
  EXPECT_EQ(row->titleLabel()->property("fullText").toString(), look.name);
  const QRect inside = row->description()->rect();
  for (QWidget* part : {static_cast<QWidget*>(row->titleLabel()), static_cast<QWidget*>(row->makerLabel()),
                        static_cast<QWidget*>(row->extraLabel()), static_cast<QWidget*>(row->errorLabel())})
    EXPECT_TRUE(inside.contains(part->geometry())) << part->metaObject()->className();
  for (RatingBars* bars : row->ratingBars()) EXPECT_TRUE(inside.contains(bars->geometry()));
}

TEST_F(ModelsPanelTest, SelectingAMissingModelDownloadsNothingUntilAsked) {
  openModels();
  click(smallRow()->description());
  EXPECT_EQ(store->localModelID(), small().id);
  EXPECT_EQ(store->typingEngine(), TypingEngine::local);
  EXPECT_TRUE(smallRow()->selected());
  EXPECT_FALSE(panel->appleRow()->selected());
  ASSERT_TRUE(panel->statusLine()->isVisible());
  EXPECT_EQ(panel->statusLabel()->text(), "Download Qwen3.5 0.8B to use it. Until then built-in phrases fill in.");
  EXPECT_FALSE(panel->startButton()->isVisible());
  EXPECT_EQ(smallRow()->trailing(), Trailing::download);
  EXPECT_TRUE(hub.requests().empty());
  EXPECT_TRUE(localEngine->downloads().installs().empty());

  click(panel->appleRow()->description());
  EXPECT_EQ(store->typingEngine(), TypingEngine::apple);
  EXPECT_FALSE(panel->statusLine()->isVisible());
}

TEST_F(ModelsPanelTest, InstallFromTheHubShowsProgressThenRunsAndIsRemoved) {
  openModels();
  click(smallRow()->description());
  hub.holdRangesAfter(2);
  smallRow()->downloadButton()->click();  // no event loop yet: the first state
  EXPECT_EQ(smallRow()->trailing(), Trailing::progress);
  EXPECT_TRUE(smallRow()->spinner()->isVisibleTo(smallRow()));
  EXPECT_EQ(smallRow()->stageLabel()->text(), "Starting…");
  EXPECT_TRUE(smallRow()->cancelButton()->isVisibleTo(smallRow()));
  smallRow()->downloadButton()->click();
  EXPECT_EQ(localEngine->downloads().installs().size(), 1u) << "a second press starts nothing";
  picture("settings-models-starting");

  const auto fraction = [&]() -> std::optional<double> {
    const auto& installs = localEngine->downloads().installs();
    auto it = installs.find(small().id);
    return it == installs.end() ? std::nullopt : it->second.fraction;
  };
  ASSERT_TRUE(waitFor([&] { return fraction().has_value(); }));
  EXPECT_FALSE(smallRow()->spinner()->isVisibleTo(smallRow()));
  EXPECT_TRUE(smallRow()->progressTrack()->isVisibleTo(smallRow()));
  EXPECT_EQ(smallRow()->percentLabel()->text(), ModelRow::percentText(*fraction()));
  picture("settings-models-downloading");
  expectControlsOnPage();

  hub.release();
  ASSERT_TRUE(waitFor([&] { return !localEngine->downloads().isInstalling(small().id); }));
  ASSERT_TRUE(localEngine->downloads().installErrors().empty());
  QApplication::processEvents();
  EXPECT_EQ(smallRow()->trailing(), Trailing::remove);
  ASSERT_TRUE(smallRow()->extraLabel()->isVisible());
  EXPECT_EQ(smallRow()->extraLabel()->fullText(), "0.0 GB on disk");

  // The selected model, now present, loads.
  EXPECT_EQ(panel->statusLabel()->text(), "Loading Qwen3.5 0.8B… Built-in phrases fill in until it's ready.");
  ASSERT_TRUE(waitFor([&] { return opener.waiting() == 1; }));
  opener.succeed(0, std::make_shared<testing::ScriptedServer>());
  ASSERT_TRUE(waitFor([&] { return localEngine->status() == Status::ready(); }));
  EXPECT_EQ(panel->statusLabel()->text(), "Qwen3.5 0.8B is running on this computer.");
  EXPECT_EQ(panel->statusLabel()->palette().color(QPalette::WindowText), QColor(10, 10, 10));
  EXPECT_FALSE(panel->startButton()->isVisible());
  picture("settings-models-installed");
  expectControlsOnPage();

  // Removing the running model leaves it selected and missing.
  click(smallRow()->removeButton());
  QApplication::processEvents();
  EXPECT_FALSE(isInstalled(small()));
  EXPECT_EQ(smallRow()->trailing(), Trailing::download);
  EXPECT_TRUE(smallRow()->selected());
  EXPECT_FALSE(smallRow()->extraLabel()->isVisible());
  EXPECT_EQ(panel->statusLabel()->text(), "Download Qwen3.5 0.8B to use it. Until then built-in phrases fill in.");
}

TEST_F(ModelsPanelTest, CancelDeclinesThePrefetchAndLeavesNoError) {
  openModels();
  hub.holdRangesAfter(1);
  click(smallRow()->downloadButton());
  ASSERT_TRUE(waitFor([&] { return hub.requests().size() > 3; }));
  EXPECT_FALSE(readBoolDefault(prefetchDeclinedKey()));
  click(smallRow()->cancelButton());
  EXPECT_TRUE(readBoolDefault(prefetchDeclinedKey()));
  ASSERT_TRUE(waitFor([&] { return !localEngine->downloads().isInstalling(small().id); }));
  QApplication::processEvents();
  EXPECT_EQ(smallRow()->trailing(), Trailing::download);
  EXPECT_FALSE(smallRow()->errorLabel()->isVisible());
  EXPECT_FALSE(isInstalled(small()));
}

TEST_F(ModelsPanelTest, AFailedDownloadShowsItsErrorUntilTheNextTry) {
  hub.setFault([](const engine::testing::FakeRequest&) {
    engine::testing::Fault refused{engine::testing::Fault::status, 403};
    refused.body = R"({"error":"Access to this model is restricted."})";
    return std::optional<engine::testing::Fault>(refused);
  });
  openModels();
  click(smallRow()->downloadButton());
  ASSERT_TRUE(waitFor([&] { return !localEngine->downloads().isInstalling(small().id); }));
  QApplication::processEvents();
  ASSERT_TRUE(smallRow()->errorLabel()->isVisible());
  EXPECT_EQ(smallRow()->errorLabel()->text(), localEngine->downloads().installErrors().at(small().id));
  // In words: the repository, the hub's status and reason, what to try.
  EXPECT_EQ(smallRow()->errorLabel()->text(),
            QString::fromUtf8("The Hugging Face hub refused to send " + small().repo.toUtf8() +
                              " (HTTP 403 Forbidden: \u201CAccess to this model is restricted.\u201D). The model may "
                              "be gated or private, or this network may block the hub. Choose another model, or try "
                              "again later."));
  EXPECT_EQ(smallRow()->trailing(), Trailing::download);
  picture("settings-models-error");

  hub.setFault({});
  hub.holdRangesAfter(0);
  smallRow()->downloadButton()->click();
  EXPECT_FALSE(smallRow()->errorLabel()->isVisible()) << "a new try clears the text";
}

TEST_F(ModelsPanelTest, StartShowsOnlyWhenStoppedOrFailedAndLoadsAgain) {
  installFiles(small());
  localEngine->noteModelFilesChanged();
  openModels();
  click(smallRow()->description());
  ASSERT_TRUE(waitFor([&] { return opener.waiting() == 1; }));
  EXPECT_FALSE(panel->startButton()->isVisible()) << "starting";
  opener.fail(0, "no weights in the folder");
  ASSERT_TRUE(waitFor([&] { return localEngine->status().kind == Status::Kind::failed; }));
  EXPECT_EQ(panel->statusLabel()->text(), localEngine->status().text);
  EXPECT_TRUE(panel->startButton()->isVisible());
  picture("settings-models-load-failed");

  // Pressing the selected row again runs its two steps: after a failure
  // that loads again, while ready it starts nothing.
  click(smallRow()->description());
  EXPECT_EQ(localEngine->status(), Status::starting());
  ASSERT_TRUE(waitFor([&] { return opener.waiting() == 1; }));
  opener.succeed(1, std::make_shared<testing::ScriptedServer>());
  ASSERT_TRUE(waitFor([&] { return localEngine->status() == Status::ready(); }));
  EXPECT_FALSE(panel->startButton()->isVisible());
  click(smallRow()->description());
  EXPECT_EQ(opener.folders().size(), 2u);

  localEngine->stop();
  EXPECT_EQ(panel->statusLabel()->text(), "Stopped.");
  EXPECT_TRUE(panel->startButton()->isVisible());
  picture("settings-models-stopped");
  click(panel->startButton());
  EXPECT_EQ(localEngine->status(), Status::starting());
  ASSERT_TRUE(waitFor([&] { return opener.waiting() == 1; }));
  opener.succeed(2, std::make_shared<testing::ScriptedServer>());
  ASSERT_TRUE(waitFor([&] { return localEngine->status() == Status::ready(); }));
}

TEST_F(ModelsPanelTest, DiskSizeCountsAllocatedBlocksNotApparentSizes) {
  installFiles(small());
  // A sparse file claims 20 GB but takes almost nothing.
  const QString sparse = modelFolder(small()) + "/model.safetensors";
  {
    QFile file(sparse);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  ASSERT_EQ(::truncate(QFile::encodeName(sparse).constData(), 20'000'000'000LL), 0);
  openModels();
  EXPECT_EQ(smallRow()->extraLabel()->fullText(), "0.0 GB on disk");
  EXPECT_EQ(smallRow()->trailing(), Trailing::remove);
}

}  // namespace
}  // namespace quen
