#pragma once
// The menu commands: "About Quenbrook", "Check for Updates…",
// "Settings…" (Ctrl+,), "Popup" (Ctrl+Shift+P), "Request Log"
// (Ctrl+Shift+L) and "Set Up Quenbrook…". A
// command whose window is not registered, or whose action is missing, is
// disabled. Main thread only.

#include <QAction>
#include <QList>
#include <QObject>

#include <functional>

namespace quen {

class Scenes;

class AppCommands : public QObject {
  Q_OBJECT
 public:
  struct Actions {
    std::function<void()> checkForUpdates;  // none until there is an updater
    std::function<bool()> canCheckForUpdates;  // none: always when there is a check
    std::function<void()> setUp;            // returns the onboarding to its first step and shows it
  };

  AppCommands(Scenes& scenes, Actions actions, QObject* parent = nullptr);
  // Start-up sets the actions once their objects exist.
  void setActions(Actions actions);

  QAction* about() const { return about_; }
  QAction* checkForUpdates() const { return checkForUpdates_; }
  QAction* settings() const { return settings_; }
  QAction* popup() const { return popup_; }
  QAction* requestLog() const { return requestLog_; }
  QAction* setUp() const { return setUp_; }
  // In menu order.
  QList<QAction*> all() const;

  // "Check for Updates…" runs `check`, enabled while `allowed` holds.
  void setUpdateCheck(std::function<void()> check, std::function<bool()> allowed);

  // Enables each command by what it needs.
  void refresh();

 private:
  QAction* make(const QString& text, const QKeySequence& shortcut, std::function<void()> run);

  Scenes& scenes_;
  Actions actions_;
  QAction* about_;
  QAction* checkForUpdates_;
  QAction* settings_;
  QAction* popup_;
  QAction* requestLog_;
  QAction* setUp_;
};

}  // namespace quen
