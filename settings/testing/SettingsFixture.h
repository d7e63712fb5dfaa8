#pragma once
// A settings window over a real store in a private folder, with a feedback
// backend that answers when the test says so and a training log of its
// own; the window's outside actions are recorded.

#include "records/TrainingLog.h"
#include "settings/SettingsView.h"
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
  // The window's picture in <build>/pictures/<name>.png.
  void picture(const QString& name);

  HeldSender sender;
  std::unique_ptr<TrainingLog> trainingLog;
  std::unique_ptr<AppStore> store;
  std::unique_ptr<SettingsView> view;
  QStringList opened;
  int onboardingShown = 0;
  AppVersion version{QStringLiteral("1.4"), QStringLiteral("57")};
  UpdateControl* updates = nullptr;
};

}  // namespace quen::testing
