#include "platform/linux/QtClipboard.h"

#include "platform/linux/X11Workspace.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace quen {

struct QtClipboard::Display {
  ::Display* dpy = nullptr;
  Atom clipboard = None;
  Atom netWmPid = None;
  Atom clientLeader = None;
  ~Display() {
    if (dpy) XCloseDisplay(dpy);
  }
  // The 32-bit property `prop` of `w` (a CARDINAL or WINDOW); 0 when absent.
  unsigned long cardinal(Window w, Atom prop, Atom type) const {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    unsigned long out = 0;
    if (XGetWindowProperty(dpy, w, prop, 0, 1, False, type, &actual, &format, &count, &after, &data) == Success &&
        data && actual == type && format == 32 && count == 1)
      out = *reinterpret_cast<unsigned long*>(data);
    if (data) XFree(data);
    return out;
  }
};

QtClipboard::QtClipboard(X11Workspace& workspace, QObject* parent)
    : Clipboard(parent), workspace_(workspace), display_(std::make_unique<Display>()) {
  connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode mode) {
    if (mode == QClipboard::Clipboard) ++count_;
  });
  display_->dpy = XOpenDisplay(nullptr);
  if (display_->dpy) {
    display_->clipboard = XInternAtom(display_->dpy, "CLIPBOARD", False);
    display_->netWmPid = XInternAtom(display_->dpy, "_NET_WM_PID", False);
    display_->clientLeader = XInternAtom(display_->dpy, "WM_CLIENT_LEADER", False);
  }
}

QtClipboard::~QtClipboard() = default;

QStringList QtClipboard::types() {
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
  return mime ? mime->formats() : QStringList();
}

QByteArray QtClipboard::data(const QString& type) {
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
  return mime ? mime->data(type) : QByteArray();
}

std::optional<QString> QtClipboard::plainText() {
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
  if (!mime || !mime->hasText()) return std::nullopt;
  return mime->text();
}

std::optional<AppWindow> QtClipboard::owner() {
  ::Display* dpy = display_->dpy;
  if (!dpy) return std::nullopt;
  const Window owner = XGetSelectionOwner(dpy, display_->clipboard);
  if (owner == None) return std::nullopt;
  // The owner is often a hidden window; its process is on it or on its
  // client leader.
  unsigned long pid = display_->cardinal(owner, display_->netWmPid, XA_CARDINAL);
  if (!pid) {
    if (const Window leader = display_->cardinal(owner, display_->clientLeader, XA_WINDOW))
      pid = display_->cardinal(leader, display_->netWmPid, XA_CARDINAL);
  }
  if (!pid) return std::nullopt;
  const QList<quint64> windows = workspace_.windowsOfPid(qint32(pid));
  std::optional<AppWindow> out = workspace_.describe(windows.isEmpty() ? quint64(owner) : windows.first());
  if (out && out->pid == 0) out->pid = qint32(pid);
  return out;
}

}  // namespace quen
