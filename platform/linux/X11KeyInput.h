#pragma once
// Key input over X11: XInput2 raw key and button events on the root window
// (they arrive even for keys another client has grabbed); XGrabKey for the
// few chords a caller takes; XTest for typing, with characters off the
// keyboard map put on spare keycodes (kept for a second after use). Only the
// keys this object types are marked synthetic; XTest keys of other clients
// are the user's. Key text follows the keyboard's XKB state (layout group,
// Shift, Caps Lock, AltGr). Main thread only; opens its own display
// connection and reads it with a socket notifier.

#include "platform/KeyInput.h"

#include <memory>

namespace quen {

class X11KeyInput : public KeyInput {
  Q_OBJECT
 public:
  explicit X11KeyInput(QObject* parent = nullptr);
  ~X11KeyInput() override;

  // Whether the display could be opened and offers XInput 2.2 and XTest.
  bool isConnected() const;

  bool grabKey(const KeyChord& chord) override;
  void releaseKey(const KeyChord& chord) override;
  void releaseAllKeys() override;
  bool typeText(const QString& text) override;
  bool pressKey(const KeyChord& chord) override;
  std::optional<double> secondsSinceLastInput() override;

  struct Impl;

 private:
  std::unique_ptr<Impl> d_;
};

// X keysyms <-> Qt keys for the keys the controller cares about, letters,
// digits and Latin-1; 0 when there is no equivalent.
int qtKeyForKeysym(unsigned long keysym);
unsigned long keysymForQtKey(int key);
// What a keysym types ("" for keys without text).
QString textForKeysym(unsigned long keysym);

}  // namespace quen
