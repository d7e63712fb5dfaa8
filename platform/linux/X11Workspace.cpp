#include "platform/linux/X11Workspace.h"

#include "platform/linux/DesktopEntries.h"
#include "platform/linux/X11Windows.h"

#include <QFileInfo>
#include <QHash>
#include <QAbstractEventDispatcher>
#include <QSocketNotifier>
#include <QTimer>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

namespace quen {

namespace {

// Reads a property as raw items; empty when absent.
QByteArray readProperty(Display* dpy, Window w, Atom prop, Atom type, int* format = nullptr, unsigned long* count = nullptr) {
  Atom actualType = None;
  int actualFormat = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, w, prop, 0, 1 << 16, False, type, &actualType, &actualFormat, &items, &after, &data) !=
          Success ||
      !data) {
    return {};
  }
  // 32-bit items come back as longs.
  const int bytes = actualFormat == 32 ? int(sizeof(long)) : actualFormat / 8;
  QByteArray out(reinterpret_cast<const char*>(data), int(items) * bytes);
  XFree(data);
  if (format) *format = actualFormat;
  if (count) *count = items;
  return out;
}

std::optional<unsigned long> readCardinal(Display* dpy, Window w, Atom prop, Atom type) {
  unsigned long count = 0;
  const QByteArray raw = readProperty(dpy, w, prop, type, nullptr, &count);
  if (count < 1 || raw.size() < int(sizeof(long))) return std::nullopt;
  return *reinterpret_cast<const unsigned long*>(raw.constData());
}

}  // namespace

struct X11Workspace::Impl {
  Display* dpy = nullptr;
  Window root = 0;
  Atom netActiveWindow = 0, netWmPid = 0, netWmName = 0, utf8String = 0, wmState = 0, netSupported = 0;
  std::unique_ptr<QSocketNotifier> notifier;
  QTimer poll;
  std::optional<AppWindow> lastFront;
  Window watchedWindow = 0;
  QHash<QString, std::optional<DesktopEntry>> entries;  // by "instance|class|exe"

  bool wmKeepsActiveWindow() {
    unsigned long count = 0;
    const QByteArray raw = readProperty(dpy, root, netSupported, XA_ATOM, nullptr, &count);
    auto* atoms = reinterpret_cast<const Atom*>(raw.constData());
    for (unsigned long i = 0; i < count; ++i)
      if (atoms[i] == netActiveWindow) return true;
    return false;
  }

  // The client window in a top-level frame: the frame itself when it carries
  // the client properties, else the first descendant with WM_STATE or a pid.
  Window clientOf(Window w, int depth = 0) {
    if (readCardinal(dpy, w, netWmPid, XA_CARDINAL) || !readProperty(dpy, w, wmState, AnyPropertyType).isEmpty()) return w;
    if (depth > 3) return 0;
    Window rootRet = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy, w, &rootRet, &parent, &children, &n)) return 0;
    Window hit = 0;
    for (unsigned int i = 0; i < n && !hit; ++i) hit = clientOf(children[i], depth + 1);
    if (children) XFree(children);
    return hit;
  }

  Window frontClient() {
    if (auto active = readCardinal(dpy, root, netActiveWindow, XA_WINDOW); active && *active) return Window(*active);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    if (focus == None || focus == PointerRoot || focus == root) return 0;
    const Window top = toplevelOf(dpy, focus);
    return top ? clientOf(top) : 0;
  }

  void watch(Window w) {
    if (w == watchedWindow) return;
    if (watchedWindow) XSelectInput(dpy, watchedWindow, NoEventMask);
    watchedWindow = w;
    if (w) XSelectInput(dpy, w, PropertyChangeMask);
    XFlush(dpy);
  }
};

X11Workspace::X11Workspace(QObject* parent) : Workspace(parent), d_(std::make_unique<Impl>()) {
  d_->dpy = XOpenDisplay(nullptr);
  if (!d_->dpy) return;
  d_->root = DefaultRootWindow(d_->dpy);
  d_->netActiveWindow = XInternAtom(d_->dpy, "_NET_ACTIVE_WINDOW", False);
  d_->netWmPid = XInternAtom(d_->dpy, "_NET_WM_PID", False);
  d_->netWmName = XInternAtom(d_->dpy, "_NET_WM_NAME", False);
  d_->utf8String = XInternAtom(d_->dpy, "UTF8_STRING", False);
  d_->wmState = XInternAtom(d_->dpy, "WM_STATE", False);
  d_->netSupported = XInternAtom(d_->dpy, "_NET_SUPPORTED", False);
  XSelectInput(d_->dpy, d_->root, PropertyChangeMask);
  XFlush(d_->dpy);

  auto check = [this] {
    auto front = frontWindow();
    if (front != d_->lastFront) {
      d_->lastFront = front;
      d_->watch(front ? Window(front->window) : 0);
      emit frontWindowChanged();
    }
  };
  d_->notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(d_->dpy), QSocketNotifier::Read);
  auto drain = [this, check] {
    bool relevant = false;
    while (XPending(d_->dpy)) {
      XEvent ev;
      XNextEvent(d_->dpy, &ev);
      if (ev.type == PropertyNotify) {
        const Atom a = ev.xproperty.atom;
        relevant = relevant || a == d_->netActiveWindow || a == d_->netWmName || a == XA_WM_NAME;
      }
    }
    if (relevant) check();
  };
  connect(d_->notifier.get(), &QSocketNotifier::activated, this, drain);
  // Our own round trips read events into Xlib's queue, unseen by the notifier.
  if (auto* dispatcher = QAbstractEventDispatcher::instance())
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this, drain] {
      if (XEventsQueued(d_->dpy, QueuedAlready)) drain();
    });
  // Without a window manager focus changes raise no event we can select
  // on the root window: look twice a second.
  d_->poll.setInterval(500);
  connect(&d_->poll, &QTimer::timeout, this, [this, check] {
    if (!d_->wmKeepsActiveWindow()) check();
  });
  d_->poll.start();
  d_->lastFront = frontWindow();
  d_->watch(d_->lastFront ? Window(d_->lastFront->window) : 0);
}

X11Workspace::~X11Workspace() {
  d_->notifier.reset();
  if (d_->dpy) XCloseDisplay(d_->dpy);
}

bool X11Workspace::isConnected() const { return d_->dpy != nullptr; }

std::optional<AppWindow> X11Workspace::frontWindow() {
  if (!d_->dpy) return std::nullopt;
  const Window w = d_->frontClient();
  return w ? describe(w) : std::nullopt;
}

qint32 X11Workspace::ownPid() const { return qint32(getpid()); }

std::optional<AppWindow> X11Workspace::describe(quint64 window) {
  if (!d_->dpy || !window) return std::nullopt;
  Display* dpy = d_->dpy;
  const Window w = Window(window);
  AppWindow out;
  out.window = window;
  if (auto pid = readCardinal(dpy, w, d_->netWmPid, XA_CARDINAL)) out.pid = qint32(*pid);
  QByteArray title = readProperty(dpy, w, d_->netWmName, d_->utf8String);
  out.title = title.isEmpty() ? QString::fromLocal8Bit(readProperty(dpy, w, XA_WM_NAME, XA_STRING)) : QString::fromUtf8(title);
  QString instance;
  QString cls;
  XClassHint hint{};
  if (XGetClassHint(dpy, w, &hint)) {
    instance = QString::fromLocal8Bit(hint.res_name);
    cls = QString::fromLocal8Bit(hint.res_class);
    XFree(hint.res_name);
    XFree(hint.res_class);
  }
  if (out.pid > 0) out.executable = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(out.pid))).fileName();
  const QString key = instance + u'|' + cls + u'|' + out.executable;
  auto it = d_->entries.constFind(key);
  if (it == d_->entries.constEnd()) it = d_->entries.insert(key, findDesktopEntry(desktopEntryFolders(), instance, cls, out.executable));
  if (*it) {
    out.bundleID = (*it)->id;
    out.appName = (*it)->name;
  } else if (!cls.isEmpty()) {
    out.bundleID = out.appName = cls;
  } else {
    out.bundleID = out.appName = out.executable;
  }
  return out;
}

QList<quint64> X11Workspace::windowsOfPid(qint32 pid) {
  QList<quint64> out;
  if (!d_->dpy) return out;
  Window rootRet = 0, parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d_->dpy, d_->root, &rootRet, &parent, &children, &n)) return out;
  for (unsigned int i = 0; i < n; ++i) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(d_->dpy, children[i], &attrs) || attrs.map_state != IsViewable) continue;
    const Window client = d_->clientOf(children[i]);
    if (!client) continue;
    auto p = readCardinal(d_->dpy, client, d_->netWmPid, XA_CARDINAL);
    if (p && qint32(*p) == pid) out.append(client);
  }
  if (children) XFree(children);
  return out;
}

bool X11Workspace::focusWindow(quint64 window) {
  if (!d_->dpy) return false;
  XRaiseWindow(d_->dpy, Window(window));
  XSetInputFocus(d_->dpy, Window(window), RevertToParent, CurrentTime);
  XSync(d_->dpy, False);
  return true;
}

}  // namespace quen
