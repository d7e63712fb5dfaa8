#include "platform/linux/X11ScreenCapture.h"

#include "platform/linux/Compositing.h"
#include "platform/linux/TesseractText.h"
#include "platform/linux/X11Errors.h"
#include "platform/linux/X11Windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <algorithm>
#include <cstring>

namespace quen {

namespace {

QByteArray readProperty(Display* dpy, Window w, Atom prop, Atom type, unsigned long* count) {
  Atom actualType = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  *count = 0;
  if (XGetWindowProperty(dpy, w, prop, 0, 1 << 16, False, type, &actualType, &format, &items, &after, &data) !=
          Success ||
      !data)
    return {};
  const int bytes = format == 32 ? int(sizeof(long)) : format / 8;
  QByteArray out(reinterpret_cast<const char*>(data), int(items) * bytes);
  XFree(data);
  *count = items;
  return out;
}

std::vector<unsigned long> readLongs(Display* dpy, Window w, Atom prop, Atom type) {
  unsigned long count = 0;
  const QByteArray raw = readProperty(dpy, w, prop, type, &count);
  std::vector<unsigned long> out(count);
  if (count) std::memcpy(out.data(), raw.constData(), count * sizeof(long));
  return out;
}

// An XImage as 0xAARRGGBB pixels placed at (`atX`, `atY`) of `into`.
void copyPixels(XImage* image, WindowImage& into, int atX, int atY) {
  const bool plain = image->bits_per_pixel == 32 && image->red_mask == 0xff0000 && image->green_mask == 0xff00 &&
                     image->blue_mask == 0xff && image->byte_order == LSBFirst;
  for (int y = 0; y < image->height; ++y) {
    auto* row = reinterpret_cast<quint32*>(into.pixels.data() + qsizetype(atY + y) * into.bytesPerLine) + atX;
    if (plain) {
      const auto* src = reinterpret_cast<const quint32*>(image->data + qsizetype(y) * image->bytes_per_line);
      for (int x = 0; x < image->width; ++x) row[x] = src[x] | 0xff000000u;
      continue;
    }
    for (int x = 0; x < image->width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      auto channel = [p](unsigned long mask) -> quint32 {
        if (!mask) return 0;
        int shift = 0;
        while (!((mask >> shift) & 1)) ++shift;
        const unsigned long top = mask >> shift;
        return quint32(((p & mask) >> shift) * 255 / top);
      };
      row[x] = 0xff000000u | channel(image->red_mask) << 16 | channel(image->green_mask) << 8 |
               channel(image->blue_mask);
    }
  }
}

}  // namespace

struct X11ScreenCapture::Impl {
  Display* dpy = nullptr;
  Window root = 0;
  bool hasComposite = false;
  bool composited = false;
  Atom clientListStacking = 0, netWmPid = 0, netWmName = 0, utf8String = 0, windowType = 0, typeNormal = 0,
       typeDialog = 0, wmState = 0, netWmState = 0, stateHidden = 0;
  TesseractText text;

  // Client windows, bottom of the stack first; `managed`: a window
  // manager keeps the list.
  std::vector<Window> clients(bool managed) {
    std::vector<Window> out;
    for (unsigned long w : readLongs(dpy, root, clientListStacking, XA_WINDOW)) out.push_back(Window(w));
    if (!out.empty() || managed) return out;
    Window rootRet = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy, root, &rootRet, &parent, &children, &n)) return out;
    for (unsigned int i = 0; i < n; ++i) out.push_back(children[i]);
    if (children) XFree(children);
    return out;
  }

  int layerOf(Window w, const XWindowAttributes& attrs) {
    const std::vector<unsigned long> types = readLongs(dpy, w, windowType, XA_ATOM);
    if (types.empty()) return attrs.override_redirect ? 1 : 0;
    return Atom(types.front()) == typeNormal || Atom(types.front()) == typeDialog ? 0 : 1;
  }

  QString titleOf(Window w) {
    unsigned long count = 0;
    const QByteArray utf8 = readProperty(dpy, w, netWmName, utf8String, &count);
    if (!utf8.isEmpty()) return QString::fromUtf8(utf8);
    return QString::fromLocal8Bit(readProperty(dpy, w, XA_WM_NAME, XA_STRING, &count));
  }
};

X11ScreenCapture::X11ScreenCapture() : d_(std::make_unique<Impl>()) {
  installX11ErrorHandler();
  d_->dpy = XOpenDisplay(nullptr);
  if (!d_->dpy) return;
  Display* dpy = d_->dpy;
  d_->root = DefaultRootWindow(dpy);
  int event = 0, error = 0;
  d_->hasComposite = XCompositeQueryExtension(dpy, &event, &error);
  d_->clientListStacking = XInternAtom(dpy, "_NET_CLIENT_LIST_STACKING", False);
  d_->netWmPid = XInternAtom(dpy, "_NET_WM_PID", False);
  d_->netWmName = XInternAtom(dpy, "_NET_WM_NAME", False);
  d_->utf8String = XInternAtom(dpy, "UTF8_STRING", False);
  d_->windowType = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False);
  d_->typeNormal = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_NORMAL", False);
  d_->typeDialog = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_DIALOG", False);
  d_->wmState = XInternAtom(dpy, "WM_STATE", False);
  d_->netWmState = XInternAtom(dpy, "_NET_WM_STATE", False);
  d_->stateHidden = XInternAtom(dpy, "_NET_WM_STATE_HIDDEN", False);
}

X11ScreenCapture::~X11ScreenCapture() {
  if (d_->dpy) XCloseDisplay(d_->dpy);
}

bool X11ScreenCapture::isConnected() const { return d_->dpy != nullptr; }
bool X11ScreenCapture::windowManagerListsWindows() {
  if (!d_->dpy) return false;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const bool read = XGetWindowProperty(d_->dpy, d_->root, d_->clientListStacking, 0, 0, False, XA_WINDOW, &type,
                                       &format, &items, &after, &data) == Success;
  if (data) XFree(data);
  return read && type == XA_WINDOW;
}

bool X11ScreenCapture::lastCaptureComposited() const { return d_->composited; }

std::vector<CapturableWindow> X11ScreenCapture::windows() {
  std::vector<CapturableWindow> out;
  if (!d_->dpy) return out;
  Display* dpy = d_->dpy;
  X11ErrorTrap trap(dpy);  // windows may vanish while they are read
  const std::vector<Window> stack = d_->clients(windowManagerListsWindows());
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    const Window w = *it;
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy, w, &attrs) || attrs.map_state != IsViewable || attrs.c_class != InputOutput)
      continue;
    bool hidden = false;
    for (unsigned long s : readLongs(dpy, w, d_->netWmState, XA_ATOM)) hidden = hidden || Atom(s) == d_->stateHidden;
    if (hidden) continue;
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(dpy, w, d_->root, 0, 0, &x, &y, &child)) continue;
    CapturableWindow cw;
    cw.window = w;
    const std::vector<unsigned long> pid = readLongs(dpy, w, d_->netWmPid, XA_CARDINAL);
    cw.pid = pid.empty() ? 0 : qint32(pid.front());
    cw.title = d_->titleOf(w);
    cw.layer = d_->layerOf(w, attrs);
    cw.frame = QRectF(x, y, attrs.width, attrs.height);
    out.push_back(std::move(cw));
  }
  trap.sync();
  return out;
}

double X11ScreenCapture::firstScreenHeight() {
  return d_->dpy ? double(DisplayHeight(d_->dpy, DefaultScreen(d_->dpy))) : 0;
}

std::optional<WindowImage> X11ScreenCapture::capture(const CapturableWindow& target) {
  d_->composited = false;
  if (!d_->dpy || target.frame.width() < 1 || target.frame.height() < 1) return std::nullopt;
  Display* dpy = d_->dpy;
  const Window w = Window(target.window);
  X11ErrorTrap trap(dpy);
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(dpy, w, &attrs) || attrs.map_state != IsViewable) return std::nullopt;
  WindowImage out;
  out.window = target.window;
  out.width = int(target.frame.width());
  out.height = int(target.frame.height());
  out.bytesPerLine = out.width * 4;
  out.pixels = QByteArray(qsizetype(out.bytesPerLine) * out.height, '\xff');

  if (d_->hasComposite && compositingManagerRunning()) {
    // The top-level window (the manager's frame) is redirected; the client
    // sits somewhere inside its pixmap.
    const Window top = toplevelOf(dpy, w);
    int dx = 0, dy = 0;
    Window child = 0;
    XTranslateCoordinates(dpy, w, top, 0, 0, &dx, &dy, &child);
    const Pixmap pixmap = top ? XCompositeNameWindowPixmap(dpy, top) : 0;
    XImage* image = nullptr;
    if (pixmap && trap.sync() == 0) {
      image = XGetImage(dpy, pixmap, dx, dy, unsigned(out.width), unsigned(out.height), AllPlanes, ZPixmap);
      XFreePixmap(dpy, pixmap);
    }
    if (image && trap.sync() == 0) {
      // A pixmap has no visual of its own: its pixels are laid out as the
      // window's.
      XWindowAttributes topAttrs;
      if (!image->red_mask && XGetWindowAttributes(dpy, top, &topAttrs) && topAttrs.visual) {
        image->red_mask = topAttrs.visual->red_mask;
        image->green_mask = topAttrs.visual->green_mask;
        image->blue_mask = topAttrs.visual->blue_mask;
      }
      copyPixels(image, out, 0, 0);
      XDestroyImage(image);
      d_->composited = true;
      return out;
    }
    if (image) XDestroyImage(image);
  }

  // What the server shows: only the on-screen part can be read.
  int x = 0, y = 0;
  Window child = 0;
  if (!XTranslateCoordinates(dpy, w, d_->root, 0, 0, &x, &y, &child)) return std::nullopt;
  const int screenW = DisplayWidth(dpy, DefaultScreen(dpy)), screenH = DisplayHeight(dpy, DefaultScreen(dpy));
  const int left = std::max(0, -x), top = std::max(0, -y);
  const int right = std::min(out.width, screenW - x), bottom = std::min(out.height, screenH - y);
  if (right <= left || bottom <= top) return std::nullopt;
  XImage* image =
      XGetImage(dpy, w, left, top, unsigned(right - left), unsigned(bottom - top), AllPlanes, ZPixmap);
  if (!image || trap.sync() != 0) {
    if (image) XDestroyImage(image);
    return std::nullopt;
  }
  copyPixels(image, out, left, top);
  XDestroyImage(image);
  return out;
}

std::vector<TextObservation> X11ScreenCapture::recognise(const WindowImage& image, bool accurate) {
  return d_->text.recognise(image, accurate);
}

}  // namespace quen
