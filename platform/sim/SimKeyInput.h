#pragma once
// Key input for tests: records grabs and typed text; `inject` delivers an
// event as if the user had pressed a key.

#include "platform/KeyInput.h"

#include <QList>

#include <functional>

namespace quen {

class SimKeyInput : public KeyInput {
  Q_OBJECT
 public:
  using KeyInput::KeyInput;

  QList<KeyChord> grabbed;     // held now, in grab order
  QList<KeyChord> refused;     // grabs that fail as if another client held them
  QString typed;               // everything typed so far
  QList<KeyChord> pressed;     // chords pressed so far
  std::optional<double> idleSeconds;
  // Called with each typed text, as the focused application would take it.
  std::function<void(const QString&)> onTyped;

  void inject(const KeyEvent& event);
  void injectButton(const ButtonEvent& event);

  bool grabKey(const KeyChord& chord) override;
  void releaseKey(const KeyChord& chord) override;
  void releaseAllKeys() override;
  bool typeText(const QString& text) override;
  bool pressKey(const KeyChord& chord) override;
  std::optional<double> secondsSinceLastInput() override;
};

}  // namespace quen
