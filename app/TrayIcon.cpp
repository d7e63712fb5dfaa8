#include "app/TrayIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace quen {
namespace {

// A rounded square with a caret and a grey "ghost" stroke after it.
QPixmap paintIcon(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x2b, 0x4c, 0x7e));
  p.drawRoundedRect(QRectF(0, 0, s, s), s * 0.22, s * 0.22);
  p.setBrush(Qt::white);
  p.drawRect(QRectF(s * 0.30, s * 0.22, s * 0.08, s * 0.56));
  p.setBrush(QColor(255, 255, 255, 110));
  p.drawRoundedRect(QRectF(s * 0.46, s * 0.44, s * 0.32, s * 0.12), s * 0.05, s * 0.05);
  return pixmap;
}

}  // namespace

QIcon appIcon() {
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64, 128}) icon.addPixmap(paintIcon(size));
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
