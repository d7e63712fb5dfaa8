#include "platform/sim/SimKeyInput.h"

namespace quen {

void SimKeyInput::inject(const KeyEvent& event) { emit keyEvent(event); }
void SimKeyInput::injectButton(const ButtonEvent& event) { emit buttonEvent(event); }

bool SimKeyInput::grabKey(const KeyChord& chord) {
  if (refused.contains(chord)) return false;
  if (!grabbed.contains(chord)) grabbed.append(chord);
  return true;
}

void SimKeyInput::releaseKey(const KeyChord& chord) { grabbed.removeAll(chord); }
void SimKeyInput::releaseAllKeys() { grabbed.clear(); }

bool SimKeyInput::typeText(const QString& text) {
  typed += text;
  if (onTyped) onTyped(text);
  return true;
}

bool SimKeyInput::pressKey(const KeyChord& chord) {
  pressed.append(chord);
  return true;
}

std::optional<double> SimKeyInput::secondsSinceLastInput() { return idleSeconds; }

}  // namespace quen
