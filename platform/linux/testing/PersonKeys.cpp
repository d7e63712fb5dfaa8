#include "platform/linux/testing/PersonKeys.h"

#include "platform/linux/X11KeyInput.h"
#include "platform/linux/testing/DesktopSession.h"

#include <QList>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace quen {

namespace {

void pause(std::chrono::milliseconds time) {
  DesktopSession::waitFor([] { return false; }, time);
}

}  // namespace

PersonKeys::PersonKeys() : dpy_(XOpenDisplay(nullptr)) {}

PersonKeys::~PersonKeys() {
  if (dpy_) XCloseDisplay(dpy_);
}

bool PersonKeys::key(unsigned char code, bool down) {
  if (!dpy_ || !code) return false;
  XTestFakeKeyEvent(dpy_, code, down ? True : False, CurrentTime);
  XSync(dpy_, False);
  return true;
}

bool PersonKeys::keysym(unsigned long sym, bool down) {
  if (!dpy_) return false;
  return key(XKeysymToKeycode(dpy_, sym), down);
}

bool PersonKeys::lockGroup(int group) {
  if (!dpy_ || !XkbLockGroup(dpy_, XkbUseCoreKbd, unsigned(group))) return false;
  XSync(dpy_, False);
  return true;
}

bool PersonKeys::type(const QString& text, std::chrono::milliseconds between) {
  if (!dpy_) return false;
  const unsigned char shift = XKeysymToKeycode(dpy_, XK_Shift_L);
  for (char32_t cp : text.toUcs4()) {
    const unsigned long sym = cp == U'\n' ? XK_Return : cp == U'\t' ? XK_Tab : cp < 0x100 ? cp : 0x01000000UL | cp;
    const unsigned char code = XKeysymToKeycode(dpy_, sym);
    if (!code) return false;
    const bool shifted = XkbKeycodeToKeysym(dpy_, code, 0, 0) != sym;
    if (shifted) key(shift, true);
    key(code, true);
    pause(between / 2);
    key(code, false);
    if (shifted) key(shift, false);
    pause(between / 2);
  }
  return true;
}

bool PersonKeys::tap(const KeyChord& chord, std::chrono::milliseconds held) {
  if (!dpy_) return false;
  const unsigned long sym = keysymForQtKey(chord.key);
  const unsigned char code = sym ? XKeysymToKeycode(dpy_, sym) : 0;
  if (!code) return false;
  QList<unsigned long> mods;
  if (chord.modifiers & Qt::ControlModifier) mods << XK_Control_L;
  if (chord.modifiers & Qt::ShiftModifier) mods << XK_Shift_L;
  if (chord.modifiers & Qt::AltModifier) mods << XK_Alt_L;
  if (chord.modifiers & Qt::MetaModifier) mods << XK_Super_L;
  for (unsigned long m : mods) {
    keysym(m, true);
    pause(std::chrono::milliseconds(30));
  }
  key(code, true);
  pause(held);
  key(code, false);
  for (auto it = mods.rbegin(); it != mods.rend(); ++it) {
    pause(std::chrono::milliseconds(30));
    keysym(*it, false);
  }
  pause(std::chrono::milliseconds(20));
  return true;
}

}  // namespace quen
