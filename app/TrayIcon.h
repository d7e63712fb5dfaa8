#pragma once
// The tray item: Quenbrook's icon; a click asks for the popup, the menu
// holds the app's commands and Quit. Main thread only.

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

#include <memory>

namespace quen {

// The app's icon, painted at the sizes a tray asks for.
QIcon appIcon();

class TrayIcon : public QObject {
  Q_OBJECT

 public:
  explicit TrayIcon(QObject* parent = nullptr);
  ~TrayIcon() override;

  QSystemTrayIcon& tray() { return tray_; }
  QMenu& menu() { return *menu_; }
  QAction* quitAction() const { return quit_; }
  // Puts `actions` into the menu, before Quit.
  void addCommands(const QList<QAction*>& actions);

 signals:
  void quitRequested();
  // The icon was clicked.
  void popupRequested();

 private:
  std::unique_ptr<QMenu> menu_;
  QSystemTrayIcon tray_;
  QAction* quit_ = nullptr;
};

}  // namespace quen
