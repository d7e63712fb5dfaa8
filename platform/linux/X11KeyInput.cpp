#include "platform/linux/X11KeyInput.h"

#include "core/Logging.h"
#include "platform/linux/X11Errors.h"

#include <QAbstractEventDispatcher>
#include <QHash>
#include <QList>
#include <QSocketNotifier>
#include <QTimer>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/scrnsaver.h>
#include <X11/keysym.h>

#include <chrono>
#include <deque>
#include <thread>

namespace quen {

namespace {

const QLoggingCategory& lc() { return logCategory("keys"); }

// Clients must see the MappingNotify of a remap before the keys that use
// it; less than about 3 ms loses characters in Qt.
constexpr auto kRemapSettle = std::chrono::milliseconds(10);

// Our own XTest keys come back as raw events soon after they are sent; one
// not seen by then is forgotten, so it cannot claim a later user's key.
constexpr int kOwnKeyMemoryMs = 2000;

struct KeyPair {
  unsigned long keysym;
  int key;
};

const KeyPair kSpecial[] = {
    {XK_Tab, Qt::Key_Tab},
    {XK_ISO_Left_Tab, Qt::Key_Backtab},
    {XK_Escape, Qt::Key_Escape},
    {XK_Return, Qt::Key_Return},
    {XK_KP_Enter, Qt::Key_Enter},
    {XK_BackSpace, Qt::Key_Backspace},
    {XK_Delete, Qt::Key_Delete},
    {XK_Insert, Qt::Key_Insert},
    {XK_Home, Qt::Key_Home},
    {XK_End, Qt::Key_End},
    {XK_Left, Qt::Key_Left},
    {XK_Right, Qt::Key_Right},
    {XK_Up, Qt::Key_Up},
    {XK_Down, Qt::Key_Down},
    {XK_Page_Up, Qt::Key_PageUp},
    {XK_Page_Down, Qt::Key_PageDown},
    {XK_Shift_L, Qt::Key_Shift},
    {XK_Shift_R, Qt::Key_Shift},
    {XK_Control_L, Qt::Key_Control},
    {XK_Control_R, Qt::Key_Control},
    {XK_Alt_L, Qt::Key_Alt},
    {XK_Alt_R, Qt::Key_Alt},
    {XK_Meta_L, Qt::Key_Alt},
    {XK_Meta_R, Qt::Key_Alt},
    {XK_ISO_Level3_Shift, Qt::Key_AltGr},
    {XK_Mode_switch, Qt::Key_Mode_switch},
    {XK_Super_L, Qt::Key_Meta},
    {XK_Super_R, Qt::Key_Meta},
    {XK_Caps_Lock, Qt::Key_CapsLock},
    {XK_Num_Lock, Qt::Key_NumLock},
    {XK_space, Qt::Key_Space},
};

unsigned long keysymForChar(char32_t cp) {
  if (cp == U'\n') return XK_Return;
  if (cp == U'\t') return XK_Tab;
  if ((cp >= 0x20 && cp <= 0x7e) || (cp >= 0xa0 && cp <= 0xff)) return cp;
  return 0x01000000UL | cp;
}

unsigned int modifierMask(Qt::KeyboardModifiers m) {
  unsigned int mask = 0;
  if (m & Qt::ShiftModifier) mask |= ShiftMask;
  if (m & Qt::ControlModifier) mask |= ControlMask;
  if (m & Qt::AltModifier) mask |= Mod1Mask;
  if (m & Qt::MetaModifier) mask |= Mod4Mask;
  return mask;
}

// NumLock (Mod2) and CapsLock must not stop a grab from matching.
constexpr unsigned int kLockCombos[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

}  // namespace

int qtKeyForKeysym(unsigned long keysym) {
  for (const auto& p : kSpecial)
    if (p.keysym == keysym) return p.key;
  if (keysym >= XK_F1 && keysym <= XK_F12) return Qt::Key_F1 + int(keysym - XK_F1);
  if (keysym >= XK_a && keysym <= XK_z) return Qt::Key_A + int(keysym - XK_a);
  if ((keysym > 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff)) return int(QChar::toUpper(char32_t(keysym)));
  return 0;
}

unsigned long keysymForQtKey(int key) {
  for (const auto& p : kSpecial)
    if (p.key == key) return p.keysym;
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return XK_F1 + unsigned(key - Qt::Key_F1);
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return XK_a + unsigned(key - Qt::Key_A);
  if ((key > 0x20 && key <= 0x7e) || (key >= 0xa0 && key <= 0xff)) return unsigned(key);
  return 0;
}

QString textForKeysym(unsigned long keysym) {
  if (keysym == XK_Tab) return QStringLiteral("\t");
  if (keysym == XK_Return || keysym == XK_KP_Enter) return QStringLiteral("\r");
  if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff)) return QString(QChar(char16_t(keysym)));
  if ((keysym & 0xff000000UL) == 0x01000000UL) {
    const char32_t cp = char32_t(keysym & 0x00ffffffUL);
    return QString::fromUcs4(&cp, 1);
  }
  return {};
}

struct X11KeyInput::Impl {
  X11KeyInput* owner = nullptr;
  Display* dpy = nullptr;
  Window root = 0;
  int xiOpcode = 0;
  bool xtest = false;
  QList<int> xtestDevices;
  std::unique_ptr<QSocketNotifier> notifier;
  QList<KeyChord> grabs;
  Qt::KeyboardModifiers held;
  QList<KeyCode> spare;        // keycodes with no symbols, for remapping
  QList<KeyCode> spareOrder;   // least recently used first
  QHash<unsigned long, KeyCode> mapped;  // keysym -> spare keycode holding it
  QTimer restoreTimer;
  // The XTest key events this program sent and has not seen come back, in
  // order: only these are its own; every other XTest key is the user's
  // (on-screen keyboards, remote desktops, xdotool).
  struct OwnKey {
    KeyCode code;
    bool pressed;
  };
  std::deque<OwnKey> ownKeys;
  QTimer ownKeysTimer;
  // The keyboard's XKB state (group and modifiers), kept from its notify
  // events, which arrive in order with the raw key events.
  int xkbEventBase = -1;
  unsigned int xkbMods = 0;
  int xkbGroup = 0;

  void restoreSpare() {
    for (KeyCode c : std::as_const(mapped)) remap(c, NoSymbol);
    mapped.clear();
    XSync(dpy, False);
  }

  void findXtestDevices() {
    int n = 0;
    XIDeviceInfo* info = XIQueryDevice(dpy, XIAllDevices, &n);
    for (int i = 0; i < n; ++i) {
      if (QByteArray(info[i].name).contains("XTEST")) xtestDevices.append(info[i].deviceid);
    }
    XIFreeDeviceInfo(info);
  }

  void findSpareKeycodes() {
    int minCode = 0, maxCode = 0;
    XDisplayKeycodes(dpy, &minCode, &maxCode);
    int perKey = 0;
    KeySym* map = XGetKeyboardMapping(dpy, KeyCode(minCode), maxCode - minCode + 1, &perKey);
    if (!map) return;
    for (int code = maxCode; code >= minCode && spare.size() < 8; --code) {
      bool empty = true;
      for (int j = 0; j < perKey; ++j) empty = empty && map[(code - minCode) * perKey + j] == NoSymbol;
      if (empty) spare.append(KeyCode(code));
    }
    XFree(map);
  }

  void trackModifier(unsigned long keysym, bool pressed) {
    Qt::KeyboardModifier m = Qt::NoModifier;
    switch (keysym) {
      case XK_Shift_L: case XK_Shift_R: m = Qt::ShiftModifier; break;
      case XK_Control_L: case XK_Control_R: m = Qt::ControlModifier; break;
      case XK_Alt_L: case XK_Alt_R: case XK_Meta_L: case XK_Meta_R: m = Qt::AltModifier; break;
      case XK_Super_L: case XK_Super_R: m = Qt::MetaModifier; break;
      default: return;
    }
    held.setFlag(m, pressed);
  }

  void sendKey(KeyCode code, bool pressed) {
    XTestFakeKeyEvent(dpy, code, pressed ? True : False, CurrentTime);
    ownKeys.push_back({code, pressed});
    ownKeysTimer.start();
  }

  // Whether a key event from an XTest device is one this program sent.
  bool isOwnKey(KeyCode code, bool pressed) {
    for (auto it = ownKeys.begin(); it != ownKeys.end(); ++it) {
      if (it->code != code || it->pressed != pressed) continue;
      // Ours arrive in the order sent: anything before this one is lost.
      ownKeys.erase(ownKeys.begin(), it + 1);
      return true;
    }
    return false;
  }

  static Qt::KeyboardModifiers qtModifiers(unsigned int mask) {
    Qt::KeyboardModifiers m;
    if (mask & ShiftMask) m |= Qt::ShiftModifier;
    if (mask & ControlMask) m |= Qt::ControlModifier;
    if (mask & Mod1Mask) m |= Qt::AltModifier;
    if (mask & Mod4Mask) m |= Qt::MetaModifier;
    return m;
  }

  // The keysym `code` gives in the keyboard's present state: its layout
  // group, Shift, Caps Lock and the level-3 shift (AltGr).
  unsigned long keysymNow(KeyCode code) {
    if (xkbEventBase >= 0) {
      unsigned int consumed = 0;
      KeySym sym = NoSymbol;
      // Control and Alt pick no level: they are left to the shortcut.
      const unsigned int levelMods = xkbMods & ~(ControlMask | Mod1Mask | Mod4Mask);
      if (XkbLookupKeySym(dpy, code, XkbBuildCoreState(levelMods, xkbGroup), &consumed, &sym) && sym != NoSymbol)
        return sym;
    }
    unsigned long sym = XkbKeycodeToKeysym(dpy, code, 0, 0);
    if (held & Qt::ShiftModifier) {
      const unsigned long shifted = XkbKeycodeToKeysym(dpy, code, 0, 1);
      if (shifted != NoSymbol) sym = shifted;
    }
    return sym;
  }

  void onRaw(const XIRawEvent* raw) {
    const bool fromXtest = xtestDevices.contains(raw->sourceid);
    switch (raw->evtype) {
      case XI_RawKeyPress:
      case XI_RawKeyRelease: {
        const bool pressed = raw->evtype == XI_RawKeyPress;
        const KeyCode code = KeyCode(raw->detail);
        const unsigned long base = XkbKeycodeToKeysym(dpy, code, 0, 0);
        // Raw events carry no modifier state: it is tracked.
        KeyEvent ev;
        ev.pressed = pressed;
        ev.modifiers = xkbEventBase >= 0 ? qtModifiers(xkbMods) : held;
        ev.synthetic = fromXtest && isOwnKey(code, pressed);
        const unsigned long sym = keysymNow(code);
        ev.key = qtKeyForKeysym(sym);
        if (!ev.key) ev.key = qtKeyForKeysym(base);
        if (!(ev.modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) ev.text = textForKeysym(sym);
        trackModifier(base, pressed);
        emit owner->keyEvent(ev);
        break;
      }
      case XI_RawButtonPress:
      case XI_RawButtonRelease:
        // This program never clicks: every button is the user's.
        emit owner->buttonEvent(ButtonEvent{raw->evtype == XI_RawButtonPress, raw->detail, false});
        break;
      default:
        break;
    }
  }

  // A grabbed key's press starts an active grab, during which its raw
  // release may not be sent; the core release always comes to the grab, as
  // it ends. A second release of the same key is harmless to listeners.
  void onGrabbedRelease(const XKeyEvent& key) {
    KeyEvent ev;
    ev.pressed = false;
    ev.modifiers = qtModifiers(key.state);
    const KeyCode code = KeyCode(key.keycode);
    ev.key = qtKeyForKeysym(keysymNow(code));
    if (!ev.key) ev.key = qtKeyForKeysym(XkbKeycodeToKeysym(dpy, code, 0, 0));
    ev.synthetic = key.send_event;
    emit owner->keyEvent(ev);
    // The application saw Alt go down and, the grab having taken the chord's
    // key, nothing after it; one that opens its menu bar on a lone tap of
    // Alt (Qt 5's menu bars do) would do so when Alt comes up, and the next
    // keys typed would go to the menu. A tap of Control, while Alt is still
    // held, makes it a chord there too.
    if ((key.state & Mod1Mask) && !key.send_event) {
      if (const KeyCode control = XKeysymToKeycode(dpy, XK_Control_L)) {
        sendKey(control, true);
        sendKey(control, false);
        XFlush(dpy);
      }
    }
  }

  void onXkb(XEvent& ev) {
    const auto* any = reinterpret_cast<const XkbAnyEvent*>(&ev);
    switch (any->xkb_type) {
      case XkbStateNotify: {
        const auto* state = reinterpret_cast<const XkbStateNotifyEvent*>(&ev);
        xkbMods = state->mods;
        xkbGroup = state->group;
        break;
      }
      case XkbMapNotify:
        XkbRefreshKeyboardMapping(reinterpret_cast<XkbMapNotifyEvent*>(&ev));
        break;
      case XkbNewKeyboardNotify:
        // A new layout (setxkbmap): Xlib reloads its map on the next lookup.
        readXkbState();
        break;
      default:
        break;
    }
  }

  void readXkbState() {
    XkbStateRec state{};
    if (XkbGetState(dpy, XkbUseCoreKbd, &state) == Success) {
      xkbMods = state.mods;
      xkbGroup = state.group;
    }
  }

  // Our own round trips (XSync) read events into Xlib's queue, where the
  // socket notifier no longer sees them.
  void drainLater() {
    QMetaObject::invokeMethod(owner, [this] { drain(); }, Qt::QueuedConnection);
  }

  void drain() {
    while (XPending(dpy)) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      XGenericEventCookie* cookie = &ev.xcookie;
      if (cookie->type == GenericEvent && cookie->extension == xiOpcode && XGetEventData(dpy, cookie)) {
        onRaw(static_cast<const XIRawEvent*>(cookie->data));
        XFreeEventData(dpy, cookie);
      } else if (xkbEventBase >= 0 && ev.type == xkbEventBase) {
        onXkb(ev);
      } else if (ev.type == MappingNotify) {
        XRefreshKeyboardMapping(&ev.xmapping);
      } else if (ev.type == KeyRelease) {
        onGrabbedRelease(ev.xkey);
      }
      // Grabbed keys' presses also arrive here as core events: swallowed.
    }
  }

  bool setGrab(const KeyChord& chord, bool grab) {
    const unsigned long sym = keysymForQtKey(chord.key);
    const KeyCode code = sym ? XKeysymToKeycode(dpy, sym) : 0;
    if (!code) return false;
    const unsigned int mods = modifierMask(chord.modifiers);
    X11ErrorTrap trap(dpy);
    for (unsigned int lock : kLockCombos) {
      if (grab)
        XGrabKey(dpy, code, mods | lock, root, False, GrabModeAsync, GrabModeAsync);
      else
        XUngrabKey(dpy, code, mods | lock, root);
    }
    // Another client's grab answers BadAccess, asynchronously.
    const int error = trap.sync();
    drainLater();
    if (grab && error) {
      for (unsigned int lock : kLockCombos) XUngrabKey(dpy, code, mods | lock, root);
      trap.sync();
      return false;
    }
    return true;
  }

  void fakeKey(KeyCode code, bool shift) {
    const KeyCode shiftCode = XKeysymToKeycode(dpy, XK_Shift_L);
    if (shift) sendKey(shiftCode, true);
    sendKey(code, true);
    sendKey(code, false);
    if (shift) sendKey(shiftCode, false);
  }

  void remap(KeyCode code, unsigned long sym) {
    KeySym syms[2] = {KeySym(sym), KeySym(sym)};
    XChangeKeyboardMapping(dpy, code, 2, syms, 1);
  }
};

X11KeyInput::X11KeyInput(QObject* parent) : KeyInput(parent), d_(std::make_unique<Impl>()) {
  d_->owner = this;
  installX11ErrorHandler();
  d_->dpy = XOpenDisplay(nullptr);
  if (!d_->dpy) return;
  d_->root = DefaultRootWindow(d_->dpy);
  int event = 0, error = 0;
  if (!XQueryExtension(d_->dpy, "XInputExtension", &d_->xiOpcode, &event, &error)) {
    qCWarning(lc()) << "The display has no XInput extension";
  } else {
    int major = 2, minor = 2;
    if (XIQueryVersion(d_->dpy, &major, &minor) == Success) {
      unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
      XIEventMask mask{XIAllMasterDevices, sizeof(bits), bits};
      XISetMask(bits, XI_RawKeyPress);
      XISetMask(bits, XI_RawKeyRelease);
      XISetMask(bits, XI_RawButtonPress);
      XISetMask(bits, XI_RawButtonRelease);
      XISelectEvents(d_->dpy, d_->root, &mask, 1);
      d_->findXtestDevices();
    }
  }
  int xkbOpcode = 0, xkbEvent = 0, xkbError = 0, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
  if (XkbQueryExtension(d_->dpy, &xkbOpcode, &xkbEvent, &xkbError, &xkbMajor, &xkbMinor)) {
    d_->xkbEventBase = xkbEvent;
    XkbSelectEvents(d_->dpy, XkbUseCoreKbd, XkbStateNotifyMask | XkbMapNotifyMask | XkbNewKeyboardNotifyMask,
                    XkbStateNotifyMask | XkbMapNotifyMask | XkbNewKeyboardNotifyMask);
    d_->readXkbState();
  }
  int major = 0, minor = 0;
  d_->xtest = XTestQueryExtension(d_->dpy, &event, &error, &major, &minor);
  d_->findSpareKeycodes();
  d_->spareOrder = d_->spare;
  d_->restoreTimer.setSingleShot(true);
  d_->restoreTimer.setInterval(1000);
  connect(&d_->restoreTimer, &QTimer::timeout, this, [this] { d_->restoreSpare(); });
  d_->ownKeysTimer.setSingleShot(true);
  d_->ownKeysTimer.setInterval(kOwnKeyMemoryMs);
  connect(&d_->ownKeysTimer, &QTimer::timeout, this, [this] { d_->ownKeys.clear(); });
  XFlush(d_->dpy);
  d_->notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(d_->dpy), QSocketNotifier::Read);
  connect(d_->notifier.get(), &QSocketNotifier::activated, this, [this] { d_->drain(); });
  if (auto* dispatcher = QAbstractEventDispatcher::instance())
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
      if (XEventsQueued(d_->dpy, QueuedAlready)) d_->drain();
    });
}

X11KeyInput::~X11KeyInput() {
  d_->notifier.reset();
  if (d_->dpy) {
    releaseAllKeys();
    d_->restoreSpare();
    XCloseDisplay(d_->dpy);
  }
}

bool X11KeyInput::isConnected() const { return d_->dpy && d_->xtest && d_->xiOpcode; }

bool X11KeyInput::grabKey(const KeyChord& chord) {
  if (!d_->dpy) return false;
  if (d_->grabs.contains(chord)) return true;
  if (!d_->setGrab(chord, true)) return false;
  d_->grabs.append(chord);
  return true;
}

void X11KeyInput::releaseKey(const KeyChord& chord) {
  if (!d_->dpy || !d_->grabs.contains(chord)) return;
  d_->setGrab(chord, false);
  d_->grabs.removeAll(chord);
}

void X11KeyInput::releaseAllKeys() {
  const auto grabs = d_->grabs;
  for (const auto& g : grabs) releaseKey(g);
}

bool X11KeyInput::typeText(const QString& text) {
  if (!d_->dpy || !d_->xtest) return false;
  Display* dpy = d_->dpy;
  struct Typed {
    KeyCode code = 0;
    bool shift = false;
    unsigned long offMap = 0;  // a keysym that needs a spare keycode
  };
  QList<Typed> keys;
  for (char32_t cp : text.toUcs4()) {
    const unsigned long sym = keysymForChar(cp);
    Typed t;
    if (const KeyCode code = XKeysymToKeycode(dpy, sym)) {
      if (XkbKeycodeToKeysym(dpy, code, 0, 0) == sym) t.code = code;
      else if (XkbKeycodeToKeysym(dpy, code, 0, 1) == sym) t.code = code, t.shift = true;
    }
    if (!t.code) t.offMap = sym;
    keys.append(t);
  }
  bool complete = true;
  // Runs whose characters off the map fit the spare keycodes are typed after
  // one remap. A remap stays until the keycode is needed for another
  // character or the restore timer fires: an application reads the new map
  // only when it gets to the MappingNotify, maybe after our keys.
  qsizetype i = 0;
  while (i < keys.size()) {
    QList<KeyCode> usedInRun;
    bool remapped = false;
    qsizetype end = i;
    for (; end < keys.size(); ++end) {
      Typed& t = keys[end];
      if (!t.offMap) continue;
      if (const auto it = d_->mapped.constFind(t.offMap); it != d_->mapped.constEnd()) {
        t.code = *it;
        if (!usedInRun.contains(t.code)) usedInRun.append(t.code);
        continue;
      }
      // The least recently used spare keycode not needed by this run.
      KeyCode code = 0;
      for (KeyCode c : d_->spareOrder)
        if (!usedInRun.contains(c)) {
          code = c;
          break;
        }
      if (!code) break;
      d_->mapped.remove(d_->mapped.key(code));
      d_->remap(code, t.offMap);
      d_->mapped.insert(t.offMap, code);
      t.code = code;
      usedInRun.append(code);
      remapped = true;
    }
    for (KeyCode c : usedInRun) {
      d_->spareOrder.removeAll(c);
      d_->spareOrder.append(c);
    }
    if (remapped) {
      XSync(dpy, False);
      std::this_thread::sleep_for(kRemapSettle);
    }
    if (end == i) {  // no spare keycode at all
      complete = false;
      ++end;
      i = end;
      continue;
    }
    for (qsizetype k = i; k < end; ++k) d_->fakeKey(keys[k].code, keys[k].shift);
    XSync(dpy, False);
    i = end;
  }
  if (!d_->mapped.isEmpty()) d_->restoreTimer.start();
  d_->drainLater();
  return complete;
}

bool X11KeyInput::pressKey(const KeyChord& chord) {
  if (!d_->dpy || !d_->xtest) return false;
  const unsigned long sym = keysymForQtKey(chord.key);
  const KeyCode code = sym ? XKeysymToKeycode(d_->dpy, sym) : 0;
  if (!code) return false;
  QList<KeyCode> mods;
  if (chord.modifiers & Qt::ControlModifier) mods << XKeysymToKeycode(d_->dpy, XK_Control_L);
  if (chord.modifiers & Qt::ShiftModifier) mods << XKeysymToKeycode(d_->dpy, XK_Shift_L);
  if (chord.modifiers & Qt::AltModifier) mods << XKeysymToKeycode(d_->dpy, XK_Alt_L);
  if (chord.modifiers & Qt::MetaModifier) mods << XKeysymToKeycode(d_->dpy, XK_Super_L);
  for (KeyCode m : mods) d_->sendKey(m, true);
  d_->sendKey(code, true);
  d_->sendKey(code, false);
  for (auto it = mods.rbegin(); it != mods.rend(); ++it) d_->sendKey(*it, false);
  XSync(d_->dpy, False);
  d_->drainLater();
  return true;
}

std::optional<double> X11KeyInput::secondsSinceLastInput() {
  if (!d_->dpy) return std::nullopt;
  int event = 0, error = 0;
  if (!XScreenSaverQueryExtension(d_->dpy, &event, &error)) return std::nullopt;
  XScreenSaverInfo* info = XScreenSaverAllocInfo();
  if (!info) return std::nullopt;
  std::optional<double> out;
  if (XScreenSaverQueryInfo(d_->dpy, d_->root, info)) out = double(info->idle) / 1000.0;
  XFree(info);
  return out;
}

}  // namespace quen
