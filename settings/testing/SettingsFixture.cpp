#include "settings/testing/SettingsFixture.h"

#include "settings/styles/testing/Pictures.h"

#include <QApplication>
#include <QTest>

namespace quen::testing {

void SettingsTest::SetUp() {
  StoreTest::SetUp();
  trainingLog = std::make_unique<TrainingLog>(path(QStringLiteral("training")), clock);
  store = openStore();
}

void SettingsTest::TearDown() {
  view.reset();
  store.reset();
  trainingLog.reset();
  StoreTest::TearDown();
}

std::unique_ptr<AppStore> SettingsTest::openStore() { return makeStore({}, &sender); }

void SettingsTest::openWindow(SettingsPanel panel) {
  SettingsView::Services services;
  services.openWindow = [this](const QString& id) { opened << id; };
  services.viewOnboarding = [this] { ++onboardingShown; };
  services.trainingLog = trainingLog.get();
  services.version = version;
  services.updates = updates;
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

void SettingsTest::picture(const QString& name) {
  QApplication::processEvents();
  savePicture(renderWidget(*view), name);
}

}  // namespace quen::testing
