#include "app/AppCommands.h"

#include "app/Scenes.h"

namespace quen {

AppCommands::AppCommands(Scenes& scenes, Actions actions, QObject* parent)
    : QObject(parent), scenes_(scenes), actions_(std::move(actions)) {
  auto open = [this](const QString& id) { return [this, id] { scenes_.open(id); }; };
  about_ = make(tr("About Quenbrook"), {}, open(QStringLiteral("settings")));
  checkForUpdates_ = make(tr("Check for Updates…"), {}, [this] {
    if (actions_.checkForUpdates) actions_.checkForUpdates();
  });
  settings_ = make(tr("Settings…"), QKeySequence(QStringLiteral("Ctrl+,")), open(QStringLiteral("settings")));
  popup_ = make(tr("Popup"), QKeySequence(QStringLiteral("Ctrl+Shift+P")), open(QStringLiteral("popup")));
  requestLog_ = make(tr("Request Log"), QKeySequence(QStringLiteral("Ctrl+Shift+L")), open(QStringLiteral("log")));
  setUp_ = make(tr("Set Up Quenbrook…"), {}, [this] {
    if (actions_.setUp) actions_.setUp();
  });
  connect(&scenes_, &Scenes::scenesChanged, this, &AppCommands::refresh);
  refresh();
}

void AppCommands::setActions(Actions actions) {
  actions_ = std::move(actions);
  refresh();
}

QAction* AppCommands::make(const QString& text, const QKeySequence& shortcut, std::function<void()> run) {
  auto* action = new QAction(text, this);
  if (!shortcut.isEmpty()) {
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WindowShortcut);
  }
  connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
  return action;
}

QList<QAction*> AppCommands::all() const {
  return {about_, checkForUpdates_, settings_, popup_, requestLog_, setUp_};
}

void AppCommands::setUpdateCheck(std::function<void()> check, std::function<bool()> allowed) {
  actions_.checkForUpdates = std::move(check);
  actions_.canCheckForUpdates = std::move(allowed);
  refresh();
}

void AppCommands::refresh() {
  about_->setEnabled(scenes_.has(QStringLiteral("settings")));
  settings_->setEnabled(scenes_.has(QStringLiteral("settings")));
  popup_->setEnabled(scenes_.has(QStringLiteral("popup")));
  requestLog_->setEnabled(scenes_.has(QStringLiteral("log")));
  checkForUpdates_->setEnabled(static_cast<bool>(actions_.checkForUpdates) &&
                               (!actions_.canCheckForUpdates || actions_.canCheckForUpdates()));
  setUp_->setEnabled(static_cast<bool>(actions_.setUp));
}

}  // namespace quen
