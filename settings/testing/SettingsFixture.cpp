#include "settings/testing/SettingsFixture.h"

#include "core/AppFolder.h"
#include "settings/styles/testing/Pictures.h"
#include "settings/styles/testing/WindowFit.h"

#include <QApplication>
#include <QTest>

namespace quen::testing {

void SettingsTest::SetUp() {
  StoreTest::SetUp();
  trainingLog = std::make_unique<TrainingLog>(path(QStringLiteral("training")), clock);

  calendar = std::make_unique<LocalConnectors>(calendarSource, clock);
  ClipboardConnector::Services clip;
  clip.clipboard = &clipboardLayer;
  clip.workspace = &workspace;
  clip.clock = &clock;
  clip.requestLog = requestLog.get();
  clipboard = std::make_unique<ClipboardConnector>(clip);
  embedScript->fallback = [](const QString&) { return std::optional<Vector>(Vector{1, 0, 0}); };
  embedder = std::make_unique<WindowEmbedder>(std::make_unique<ScriptedEmbedder>(embedScript));
  recentWindows = std::make_unique<RecentWindows>(*embedder, *requestLog, nullptr, clock);
  writingMemory = std::make_unique<WritingMemory>(*embedder, *requestLog, clock);
  writingMemory->open(path(QStringLiteral("QuenbrookWriting.store")));

  savedHub_ = engine::hub::settings();
  engine::hub::setSettings({hub.base(), std::chrono::milliseconds(1), std::chrono::seconds(2)});
  ModelInstalls::Dependencies downloads;
  downloads.appFolder = std::filesystem::path(appFolder().toStdString());
  for (const LocalModel& model : catalog())
    downloads.catalog.push_back({model.id,
                                 {model.repo.toStdString(), model.revision.toStdString(),
                                  model.weights.toStdString(), model.weightsRevision.toStdString()},
                                 model.downloadGB});
  downloads.defaultID = defaultModel().id;
  downloads.clock = &clock;
  downloads.freeSpace = [] { return std::nullopt; };
  downloads.prefetchDeclined = [] { return false; };
  localEngine = std::make_unique<LocalModelEngine>(opener.opener(), *requestLog, std::move(downloads));
  localAdapter = std::make_unique<LocalEngineAdapter>(localEngine.get());
  store = openStore();
}

void SettingsTest::TearDown() {
  view.reset();
  store.reset();
  hub.release();
  opener.releaseAll();
  localAdapter.reset();
  localEngine.reset();
  engine::hub::setSettings(savedHub_);
  writingMemory.reset();
  recentWindows.reset();
  embedder.reset();
  clipboard.reset();
  calendar.reset();
  trainingLog.reset();
  StoreTest::TearDown();
}

std::unique_ptr<AppStore> SettingsTest::openStore() {
  AppStore::Services services;
  services.clock = &clock;
  services.requestLog = requestLog.get();
  services.engine = &engine;
  services.localEngine = localAdapter.get();
  services.feedback = &sender;
  return std::make_unique<AppStore>(services, LocalStore::open(storePath()));
}

void SettingsTest::openWindow(SettingsPanel panel) {
  SettingsView::Services services;
  services.openWindow = [this](const QString& id) { opened << id; };
  services.viewOnboarding = [this] { ++onboardingShown; };
  services.trainingLog = trainingLog.get();
  services.version = version;
  services.updates = updates;
  services.quit = quit;
  services.calendar = calendar.get();
  services.recentWindows = recentWindows.get();
  services.writingMemory = writingMemory.get();
  services.clipboard = clipboard.get();
  services.localEngine = localEngine.get();
  services.clock = &clock;
  view = std::make_unique<SettingsView>(*store, services, panel);
  view->resize(920, 760);
  view->show();
  QApplication::processEvents();
}

void SettingsTest::click(QWidget* widget) {
  ASSERT_NE(widget, nullptr);
  QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
  QApplication::processEvents();
}

void SettingsTest::picture(const QString& name, const FitOptions& fit) {
  expectFits(*view, name, fit);
  savePicture(renderWidget(*view), name);
  if (QWidget* panel = view->panelWidget(view->panel()))
    savePicture(renderOn(*panel, QColor(240, 246, 251)), name + QStringLiteral("-panel"));
}

bool SettingsTest::waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 20000); }

}  // namespace quen::testing
