#include "app/TrayIcon.h"

#include "settings/styles/AppMark.h"

namespace quen {

QIcon appIcon() {
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64, 128}) icon.addPixmap(appMarkPixmap(size));
  return icon;
}

TrayIcon::TrayIcon(QObject* parent) : QObject(parent), menu_(std::make_unique<QMenu>()) {
  quit_ = menu_->addAction(tr("Quit Quenbrook"));
  connect(quit_, &QAction::triggered, this, &TrayIcon::quitRequested);
  tray_.setIcon(appIcon());
  tray_.setToolTip(QStringLiteral("Quenbrook"));
  tray_.setContextMenu(menu_.get());
  connect(&tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) emit popupRequested();
  });
}

void TrayIcon::addCommands(const QList<QAction*>& actions) {
  menu_->insertActions(quit_, actions);
  menu_->insertSeparator(quit_);
}

TrayIcon::~TrayIcon() = default;

}  // namespace quen
