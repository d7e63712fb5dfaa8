#pragma once
// The settings window's first panel: the two keys that act on a
// suggestion, and the switch for Alt with the arrows, bound to the store's
// `resizeKeysEnabled` (each change by the user saves the settings; showing
// the store's value never does). Main thread only.

#include <QWidget>

namespace quen {

class AppStore;
class InkSwitch;

class PreferencesPanel : public QWidget {
  Q_OBJECT
 public:
  explicit PreferencesPanel(AppStore& store, QWidget* parent = nullptr);

  InkSwitch* resizeSwitch() const { return resize_; }

 private:
  void refresh();

  AppStore& store_;
  InkSwitch* resize_;
};

}  // namespace quen
