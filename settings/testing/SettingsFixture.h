#pragma once
// A settings window over a real store in a private folder, with a feedback
// backend that answers when the test says so and a training log of its
// own; the window's outside actions are recorded. The Memory panel drives
// real connectors on the simulated calendar and clipboard, and real
// memories over a scripted sentence embedder; the Models panel drives a
// real local model engine whose servers the test scripts and whose
// downloads come from a hub of the test's own on the loopback address.

#include "context/ClipboardConnector.h"
#include "engine/download/HubClient.h"
#include "engine/download/testing/FakeHub.h"
#include "engines/LocalModelEngine.h"
#include "engines/testing/ScriptedServer.h"
#include "memory/LocalConnectors.h"
#include "memory/RecentWindows.h"
#include "memory/WindowEmbedder.h"
#include "memory/WritingMemory.h"
#include "memory/testing/ScriptedEmbedder.h"
#include "platform/sim/SimCalendarSource.h"
#include "platform/sim/SimClipboard.h"
#include "platform/sim/SimWorkspace.h"
#include "records/TrainingLog.h"
#include "settings/SettingsView.h"
#include "settings/styles/testing/WindowFit.h"
#include "suggest/EngineAdapters.h"
#include "suggest/testing/StoreFixture.h"

#include <QStringList>

#include <functional>
#include <memory>

class QWidget;

namespace quen::testing {

class SettingsTest : public StoreTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A store on the test's records file (again after a "restart").
  std::unique_ptr<AppStore> openStore();
  // The window on `store`, shown.
  void openWindow(SettingsPanel panel = SettingsPanel::preferences);
  void closeWindow() { view.reset(); }

  static void click(QWidget* widget);
  // The window's picture in <build>/pictures/<name>.png, and the shown
  // panel's whole length (past the window's scroll) in <name>-panel.png,
  // once the window is checked to show all it holds.
  void picture(const QString& name, const FitOptions& fit = {});
  // Runs the event loop until `done` holds; false when it never does.
  static bool waitFor(const std::function<bool()>& done);

  HeldSender sender;
  std::unique_ptr<TrainingLog> trainingLog;

  // The connectors and memories.
  SimCalendarSource calendarSource;
  std::unique_ptr<LocalConnectors> calendar;
  SimClipboard clipboardLayer;
  SimWorkspace workspace;
  std::unique_ptr<ClipboardConnector> clipboard;
  std::shared_ptr<ScriptedEmbedder::Script> embedScript = std::make_shared<ScriptedEmbedder::Script>();
  std::unique_ptr<WindowEmbedder> embedder;
  std::unique_ptr<RecentWindows> recentWindows;
  std::unique_ptr<WritingMemory> writingMemory;

  // The local model engine and the hub it downloads from.
  engine::testing::FakeHub hub;
  ScriptedOpener opener;
  std::unique_ptr<LocalModelEngine> localEngine;
  std::unique_ptr<LocalEngineAdapter> localAdapter;

  std::unique_ptr<AppStore> store;
  std::unique_ptr<SettingsView> view;
  QStringList opened;
  int onboardingShown = 0;
  AppVersion version{QStringLiteral("1.4"), QStringLiteral("57")};
  UpdateControl* updates = nullptr;
  std::function<void()> quit;  // the window's Quit button, when set

 private:
  engine::hub::Settings savedHub_;
};

}  // namespace quen::testing
