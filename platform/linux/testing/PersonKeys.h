#pragma once
// A person at the keyboard, for desktop tests: keys sent through XTest on a
// display connection of its own, paced as typing is, so the key watch takes
// them for the user's and the applications get them as from a keyboard.
// The Qt event loop runs while keys are held and between keys.

#include "platform/KeyInput.h"

#include <QString>

#include <chrono>

typedef struct _XDisplay Display;

namespace quen {

class PersonKeys {
 public:
  PersonKeys();  // on $DISPLAY
  ~PersonKeys();
  PersonKeys(const PersonKeys&) = delete;
  PersonKeys& operator=(const PersonKeys&) = delete;

  bool isConnected() const { return dpy_ != nullptr; }

  // Types characters that are on the keyboard map (with Shift where needed).
  bool type(const QString& text, std::chrono::milliseconds between = std::chrono::milliseconds(20));
  // Presses `chord`, holds the key for `held`, releases it and the modifiers.
  bool tap(const KeyChord& chord, std::chrono::milliseconds held = std::chrono::milliseconds(100));
  // One key by its X keysym, for layouts and modifiers: down or up.
  bool keysym(unsigned long sym, bool down);
  // Locks the keyboard to layout group `group` (0 is the first layout).
  bool lockGroup(int group);

 private:
  bool key(unsigned char code, bool down);
  Display* dpy_ = nullptr;
};

}  // namespace quen
