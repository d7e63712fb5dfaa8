#include "app/QuenbrookApp.h"

#include "core/Logging.h"
#include "core/MainThread.h"
#include "records/UserDefaults.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace quen {

QuenbrookApp::QuenbrookApp(QObject* parent)
    : QObject(parent), trayAvailable_([] { return QSystemTrayIcon::isSystemTrayAvailable(); }) {
  commands_ = std::make_unique<AppCommands>(scenes_, AppCommands::Actions{});
  scenes_.setDecorate([this](QWidget& window) { window.addActions(commands_->all()); });
  tray_.addCommands(commands_->all());
  connect(&tray_, &TrayIcon::quitRequested, this, &QuenbrookApp::quitRequested);
  connect(&tray_, &TrayIcon::popupRequested, this, &QuenbrookApp::togglePopup);
}

QuenbrookApp::~QuenbrookApp() { delete panel_.data(); }

void QuenbrookApp::setPopup(PopupMaker make) {
  makePopup_ = std::move(make);
  if (!makePopup_ || scenes_.has(QStringLiteral("popup"))) return;
  scenes_.add(QStringLiteral("popup"), {QStringLiteral("Popup"), [this] {
                                          auto* window = new QWidget(nullptr, Qt::Window);
                                          auto* layout = new QVBoxLayout(window);
                                          layout->setContentsMargins(0, 0, 0, 0);
                                          layout->setSizeConstraint(QLayout::SetFixedSize);
                                          layout->addWidget(makePopup_(window));
                                          return window;
                                        },
                                        {},
                                        Scenes::Placement::topTrailing});
}

void QuenbrookApp::launch(StartupSteps steps) {
  QUEN_ASSERT_MAIN_THREAD();
  if (!steps.closeSettingsWindows)
    steps.closeSettingsWindows = [this] { scenes_.closeWindows(QStringLiteral("settings")); };
  if (!steps.showOnboardingIfNeeded)
    steps.showOnboardingIfNeeded = [this] {
      if (!readBoolDefault(QStringLiteral("onboardingDone"))) scenes_.open(QStringLiteral("onboarding"));
    };
  tray_.tray().show();
  delegate_ = std::make_unique<AppDelegate>(std::move(steps));
  connect(delegate_.get(), &AppDelegate::launchFinished, this, [this] {
    if (!trayAvailable() && readBoolDefault(QStringLiteral("onboardingDone")))
      openSettings(QStringLiteral("there is no tray in this session"));
  });
  delegate_->applicationDidFinishLaunching();
}

bool QuenbrookApp::openSettings(const QString& why) {
  QUEN_ASSERT_MAIN_THREAD();
  hidePopup();
  const bool opened = scenes_.open(QStringLiteral("settings"));
  if (opened)
    qCInfo(logCategory("app")).noquote() << QStringLiteral("Settings window opened: %1").arg(why);
  else
    qCWarning(logCategory("app")).noquote() << QStringLiteral("No settings window to open (%1): start-up stopped early").arg(why);
  return opened;
}

void QuenbrookApp::showPopup() {
  if (!makePopup_) return;  // start-up stopped before the store
  if (!panel_) {
    // A popup window: frameless, closed by a click anywhere else.
    panel_ = new QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    auto* layout = new QVBoxLayout(panel_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    content_ = makePopup_(panel_);
    layout->addWidget(content_);
    panel_->setAccessibleName(QStringLiteral("Quenbrook"));
  }
  panel_->adjustSize();
  // Under the tray icon when the tray says where it is, else at the pointer.
  const QRect icon = tray_.tray().geometry();
  const QPoint anchor = icon.isValid() ? icon.center() : QCursor::pos();
  QScreen* screen = QGuiApplication::screenAt(anchor);
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect(anchor, panel_->size());
  const QSize size = panel_->size();
  int x = anchor.x() - size.width() / 2;
  const bool above = icon.isValid() && icon.center().y() > area.center().y();
  int y = icon.isValid() ? (above ? icon.top() - 4 - size.height() : icon.bottom() + 4) : anchor.y() + 4;
  x = std::clamp(x, area.left() + 4, std::max(area.left() + 4, area.right() - 4 - size.width()));
  y = std::clamp(y, area.top() + 4, std::max(area.top() + 4, area.bottom() - 4 - size.height()));
  panel_->move(x, y);
  panel_->show();
  panel_->raise();
  panel_->activateWindow();
}

void QuenbrookApp::hidePopup() {
  if (panel_) panel_->hide();
}

void QuenbrookApp::togglePopup() {
  if (panel_ && panel_->isVisible())
    hidePopup();
  else
    showPopup();
}

}  // namespace quen
