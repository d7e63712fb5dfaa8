#pragma once
// The application: its windows ("popup" and those later parts register),
// the menu commands, the tray item with the popup panel under it, and the
// delegate that runs start-up. The shared objects start-up makes live in
// `SharedObjects` and are made once. Main thread only.

#include "app/AppCommands.h"
#include "app/AppDelegate.h"
#include "app/Scenes.h"
#include "app/TrayIcon.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace quen {

class QuenbrookApp : public QObject {
  Q_OBJECT
 public:
  explicit QuenbrookApp(QObject* parent = nullptr);
  ~QuenbrookApp() override;

  // Shows the tray item and runs start-up with `steps`; steps left empty
  // take the application's own (closing settings windows, showing the
  // onboarding while it is not done). In a session without a tray the
  // settings window opens once start-up is over and the onboarding is done,
  // since nothing else would lead to it.
  void launch(StartupSteps steps);

  // Whether the session has a system tray (the platform's answer unless a
  // test says otherwise).
  bool trayAvailable() const { return trayAvailable_(); }
  void setTrayAvailable(std::function<bool()> available) { trayAvailable_ = std::move(available); }

  // Brings the settings window up (the popup goes); `why` goes to the log.
  // False when start-up stopped before the window was registered.
  bool openSettings(const QString& why);

  // How the popup's content is made (start-up sets it once the store
  // exists); until then the popup does not open. Also registers the
  // "popup" window.
  using PopupMaker = std::function<QWidget*(QWidget* parent)>;
  void setPopup(PopupMaker make);

  Scenes& scenes() { return scenes_; }
  AppCommands& commands() { return *commands_; }
  TrayIcon& tray() { return tray_; }
  AppDelegate* delegate() const { return delegate_.get(); }

  // The popup panel under the tray icon: shown, hidden, toggled.
  void showPopup();
  void hidePopup();
  void togglePopup();
  QWidget* popupPanel() const { return panel_; }
  // The content of the panel, when it was made.
  QWidget* popupContent() const { return content_; }

 signals:
  void quitRequested();

 private:

  Scenes scenes_;
  std::unique_ptr<AppCommands> commands_;
  TrayIcon tray_;
  std::unique_ptr<AppDelegate> delegate_;
  std::function<bool()> trayAvailable_;
  PopupMaker makePopup_;
  QPointer<QWidget> panel_;
  QPointer<QWidget> content_;
};

}  // namespace quen
