#include "platform/linux/AtspiAccessibility.h"

#include "core/Logging.h"
#include "platform/linux/TextOffsets.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QHash>
#include <QPoint>
#include <QTimer>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <atspi/atspi.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quen {

namespace {

const QLoggingCategory& lc() { return logCategory("accessibility"); }

// Our own connection, made from the environment when first needed (Qt's
// shared one may have been made before DBUS_SESSION_BUS_ADDRESS was set).
QDBusConnection sessionBus() {
  return QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("quen-accessibility"));
}

// Owns the GError an AT-SPI call may set.
struct GErr {
  GError* error = nullptr;
  GErr() = default;
  GErr(const GErr&) = delete;
  GErr& operator=(const GErr&) = delete;
  ~GErr() {
    if (error) g_error_free(error);
  }
  GError** out() {
    if (error) g_clear_error(&error);
    return &error;
  }
  explicit operator bool() const { return error != nullptr; }
  int code() const { return error ? error->code : 0; }
};

// Takes a g_malloc'd string.
QString takeString(gchar* s) {
  if (!s) return {};
  QString out = QString::fromUtf8(s);
  g_free(s);
  return out;
}

template <typename T>
struct GRef {
  T* p = nullptr;
  explicit GRef(T* ptr = nullptr) : p(ptr) {}
  GRef(const GRef&) = delete;
  GRef& operator=(const GRef&) = delete;
  ~GRef() {
    if (p) g_object_unref(p);
  }
  T* get() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

QString busName(AtspiAccessible* a) {
  auto* obj = reinterpret_cast<AtspiObject*>(a);
  return obj && obj->app && obj->app->bus_name ? QString::fromUtf8(obj->app->bus_name) : QString();
}

QString objectPath(AtspiAccessible* a) {
  auto* obj = reinterpret_cast<AtspiObject*>(a);
  return obj && obj->path ? QString::fromUtf8(obj->path) : QString();
}

QMap<QString, QString> takeHash(GHashTable* table) {
  QMap<QString, QString> out;
  if (!table) return out;
  GHashTableIter it;
  gpointer key;
  gpointer value;
  g_hash_table_iter_init(&it, table);
  while (g_hash_table_iter_next(&it, &key, &value)) {
    out.insert(QString::fromUtf8(static_cast<const char*>(key)), QString::fromUtf8(static_cast<const char*>(value)));
  }
  g_hash_table_unref(table);
  return out;
}

bool hasState(AtspiAccessible* a, AtspiStateType state) {
  AtspiStateSet* set = atspi_accessible_get_state_set(a);
  if (!set) return false;
  const bool has = atspi_state_set_contains(set, state);
  g_object_unref(set);
  return has;
}

// Qt and GTK name text attributes differently; the logic sees GTK's names
// with plain numbers: "family-name", "size" (points), "weight" (100-900),
// "fg-color" ("r,g,b", 0-255), "style".
QMap<QString, QString> normaliseTextAttributes(const QMap<QString, QString>& raw) {
  QMap<QString, QString> out;
  auto take = [&](const char* gtkName, const char* qtName) {
    QString v = raw.value(QLatin1String(gtkName));
    if (v.isEmpty()) v = raw.value(QLatin1String(qtName));
    return v.trimmed();
  };
  QString family = take("family-name", "font-family");
  if (family.size() >= 2 && (family.startsWith(u'\'') || family.startsWith(u'"'))) family = family.mid(1, family.size() - 2);
  if (!family.isEmpty()) out["family-name"] = family;

  QString size = take("size", "font-size");
  if (size.endsWith(QLatin1String("pt"))) size.chop(2);
  bool ok = false;
  const double points = size.toDouble(&ok);
  if (ok) out["size"] = QString::number(points);

  QString weight = take("weight", "font-weight").toLower();
  if (weight == u"bold") weight = QStringLiteral("700");
  if (weight == u"normal") weight = QStringLiteral("400");
  if (!weight.isEmpty()) out["weight"] = weight;

  QString style = take("style", "font-style");
  if (!style.isEmpty()) out["style"] = style;

  QString color = take("fg-color", "color");
  if (color.startsWith(QLatin1String("rgb(")) && color.endsWith(u')')) color = color.mid(4, color.size() - 5);
  const QStringList parts = color.split(u',');
  if (parts.size() == 3) {
    int c[3];
    bool all = true;
    for (int i = 0; i < 3; ++i) c[i] = parts[i].trimmed().toInt(&all), all = all && c[i] >= 0;
    if (all) {
      // ATK reports 16-bit channels.
      if (c[0] > 255 || c[1] > 255 || c[2] > 255)
        for (int& v : c) v = v / 257;
      out["fg-color"] = QStringLiteral("%1,%2,%3").arg(c[0]).arg(c[1]).arg(c[2]);
    }
  }
  return out;
}

// A window property of `type` in items of `format` bits (Xlib hands 32-bit
// items over as longs).
std::optional<QByteArray> windowProperty(Display* dpy, Window w, Atom property, Atom type, int format) {
  Atom actual = 0;
  int actualFormat = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, w, property, 0, 1024, False, type, &actual, &actualFormat, &count, &after, &data) !=
      Success)
    return std::nullopt;
  std::optional<QByteArray> out;
  if (data && actual == type && actualFormat == format) {
    const qsizetype item = format == 32 ? qsizetype(sizeof(long)) : format / 8;
    out = QByteArray(reinterpret_cast<const char*>(data), qsizetype(count) * item);
  }
  if (data) XFree(data);
  return out;
}

// Screen position of the viewable top-level window of `pid`, the one titled
// `title` when several are (a window manager's frames are looked into).
std::optional<QPoint> windowOrigin(Display* dpy, qint32 pid, const QString& title) {
  if (!dpy || pid <= 0) return std::nullopt;
  const Window root = DefaultRootWindow(dpy);
  const Atom netWmPid = XInternAtom(dpy, "_NET_WM_PID", False);
  const Atom netWmName = XInternAtom(dpy, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  std::optional<Window> any;
  std::optional<Window> titled;
  auto consider = [&](Window w) {
    const auto pidBytes = windowProperty(dpy, w, netWmPid, XA_CARDINAL, 32);
    unsigned long value = 0;
    if (!pidBytes || pidBytes->size() != qsizetype(sizeof value)) return false;
    std::memcpy(&value, pidBytes->constData(), sizeof value);
    if (qint32(value) != pid) return false;
    if (!any) any = w;
    if (QString::fromUtf8(windowProperty(dpy, w, netWmName, utf8, 8).value_or(QByteArray())) == title) titled = w;
    return true;
  };
  Window rootRet = 0, parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(dpy, root, &rootRet, &parent, &children, &n)) return std::nullopt;
  for (unsigned int i = 0; i < n && !titled; ++i) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy, children[i], &attrs) || attrs.map_state != IsViewable) continue;
    if (consider(children[i])) continue;
    Window* inner = nullptr;
    unsigned int m = 0;
    if (XQueryTree(dpy, children[i], &rootRet, &parent, &inner, &m)) {
      for (unsigned int j = 0; j < m && !titled; ++j) consider(inner[j]);
      if (inner) XFree(inner);
    }
  }
  if (children) XFree(children);
  const std::optional<Window> w = titled ? titled : any;
  if (!w) return std::nullopt;
  int x = 0;
  int y = 0;
  Window child = 0;
  if (!XTranslateCoordinates(dpy, *w, root, 0, 0, &x, &y, &child)) return std::nullopt;
  return QPoint(x, y);
}

}  // namespace

struct AtspiAccessibility::Impl {
  AtspiAccessibility* owner = nullptr;
  std::weak_ptr<Impl> self;  // elements keep the caches alive
  double screenHeight = 0;
  QHash<QString, qint32> pids;          // bus name -> process id
  QHash<QString, OffsetUnit> units;     // bus name -> offset unit
  QHash<QString, QString> toolkits;     // bus name -> toolkit name
  QHash<QString, QString> toolkitVersions;  // bus name -> toolkit version
  QHash<QString, QString> appNames;     // bus name -> application name
  struct Displacement {
    QPoint shift;
    QElapsedTimer age;
  };
  QHash<QString, Displacement> displacements;  // bus name -> misreported offset
  Display* dpy = nullptr;
  AtspiAccessible* focused = nullptr;   // owned reference
  QTimer lossTimer;
  AtspiEventListener* listener = nullptr;

  QRectF toScreen(const AtspiRect* r) const {
    // AT-SPI has the origin at the top left; ours is at the bottom left.
    return QRectF(r->x, screenHeight - (r->y + r->height), r->width, r->height);
  }

  qint32 pidOf(AtspiAccessible* a) {
    const QString bus = busName(a);
    if (bus.isEmpty()) return 0;
    auto it = pids.constFind(bus);
    if (it != pids.constEnd()) return *it;
    GErr err;
    const guint pid = atspi_accessible_get_process_id(a, err.out());
    if (err) return 0;
    pids.insert(bus, qint32(pid));
    return qint32(pid);
  }

  // A string the application object of `a` answers (only it answers
  // reliably; Qt's children give ""), cached by bus name. A failed call
  // (a busy application timing out) is not cached; absent then.
  std::optional<QString> appString(QHash<QString, QString>& cache, AtspiAccessible* a,
                                   gchar* (*get)(AtspiAccessible*, GError**)) {
    const QString bus = busName(a);
    auto it = cache.constFind(bus);
    if (it != cache.constEnd()) return *it;
    GErr err;
    GRef<AtspiAccessible> app(atspi_accessible_get_application(a, err.out()));
    if (!app) return std::nullopt;
    QString value = takeString(get(app.get(), err.out()));
    if (err) return std::nullopt;
    if (!bus.isEmpty()) cache.insert(bus, value);
    return value;
  }

  QString toolkitOf(AtspiAccessible* a) {
    return appString(toolkits, a, &atspi_accessible_get_toolkit_name).value_or(QString());
  }

  // GTK 4 (4.8 at least) refuses screen coordinates for text extents and
  // gives its component extents relative to the window. It reports
  // SHOWING only on its windows, too.
  bool isWindowRelative(AtspiAccessible* a) {
    const auto toolkit = appString(toolkits, a, &atspi_accessible_get_toolkit_name);
    if (!toolkit || toolkit->toLower() != u"gtk") return false;
    const auto version = appString(toolkitVersions, a, &atspi_accessible_get_toolkit_version);
    return version && version->section(u'.', 0, 0).toInt() >= 4;
  }

  bool isQt5(AtspiAccessible* a) {
    const auto toolkit = appString(toolkits, a, &atspi_accessible_get_toolkit_name);
    if (!toolkit || toolkit->toLower() != u"qt") return false;
    const auto version = appString(toolkitVersions, a, &atspi_accessible_get_toolkit_version);
    return version && version->section(u'.', 0, 0) == u"5";
  }

  // The screen position of the window holding `a`, for toolkits that
  // answer in window coordinates.
  std::optional<QPoint> windowOriginOf(AtspiAccessible* a) {
    GErr err;
    GRef<AtspiAccessible> current(static_cast<AtspiAccessible*>(g_object_ref(a)));
    for (int i = 0; i < 60; ++i) {
      GRef<AtspiAccessible> parent(atspi_accessible_get_parent(current.get(), err.out()));
      if (!parent) return std::nullopt;
      if (atspi_accessible_get_role(parent.get(), err.out()) == ATSPI_ROLE_APPLICATION) {
        const QString title = takeString(atspi_accessible_get_name(current.get(), err.out()));
        return windowOrigin(dpy, pidOf(a), title);
      }
      std::swap(current.p, parent.p);
    }
    return std::nullopt;
  }

  // LibreOffice's GTK 3 frame lays its own widgets out below a native menu
  // bar but reports their positions as if the bar were not there: its root
  // pane is as tall as the frame less the bar, yet at the frame's top. What
  // lies inside is moved down by the bar's height. Kept per application for a moment, as
  // one snapshot asks for many rectangles.
  QPoint displacementOf(AtspiAccessible* a) {
    const QString bus = busName(a);
    if (auto it = displacements.constFind(bus); it != displacements.constEnd() && it->age.elapsed() < 2000)
      return it->shift;
    QPoint shift;
    GErr err;
    GRef<AtspiAccessible> current(static_cast<AtspiAccessible*>(g_object_ref(a)));
    for (int i = 0; i < 60; ++i) {
      GRef<AtspiAccessible> parent(atspi_accessible_get_parent(current.get(), err.out()));
      if (!parent || atspi_accessible_get_role(parent.get(), err.out()) == ATSPI_ROLE_APPLICATION) break;
      if (atspi_accessible_get_role(current.get(), err.out()) == ATSPI_ROLE_ROOT_PANE) {
        const std::optional<QRect> inner = screenExtents(current.get());
        const std::optional<QRect> outer = screenExtents(parent.get());
        // The pane is the frame less the bar, yet placed at the frame's top.
        const int bar = outer ? outer->height() - (inner ? inner->height() : 0) : 0;
        if (inner && outer && inner->top() == outer->top() && inner->left() == outer->left() &&
            inner->width() == outer->width() && bar > 0 && bar <= 48)
          shift = QPoint(0, bar);
        break;
      }
      std::swap(current.p, parent.p);
    }
    Displacement& d = displacements[bus];
    d.shift = shift;
    d.age.start();
    return shift;
  }

  static std::optional<QRect> screenExtents(AtspiAccessible* a) {
    GRef<AtspiComponent> comp(atspi_accessible_get_component_iface(a));
    if (!comp) return std::nullopt;
    GErr err;
    AtspiRect* r = atspi_component_get_extents(comp.get(), ATSPI_COORD_TYPE_SCREEN, err.out());
    std::optional<QRect> out;
    if (r && !err) out = QRect(r->x, r->y, r->width, r->height);
    g_free(r);
    return out;
  }

  OffsetUnit unitOf(AtspiAccessible* a) {
    const QString bus = busName(a);
    auto it = units.constFind(bus);
    if (it != units.constEnd()) return *it;
    const auto toolkit = appString(toolkits, a, &atspi_accessible_get_toolkit_name);
    const auto name = appString(appNames, a, &atspi_accessible_get_name);
    const OffsetUnit unit = offsetUnitFor(toolkit.value_or(QString()), name.value_or(QString()));
    if (!bus.isEmpty() && toolkit && name) units.insert(bus, unit);
    return unit;
  }

  Element wrap(AtspiAccessible* a);  // takes the reference

  void onFocus(AtspiAccessible* source, bool gained) {
    if (gained) {
      lossTimer.stop();
      const bool same = focused && busName(focused) == busName(source) && objectPath(focused) == objectPath(source);
      if (same) return;
      if (focused) g_object_unref(focused);
      focused = static_cast<AtspiAccessible*>(g_object_ref(source));
      emit owner->focusChanged();
    } else if (focused && busName(focused) == busName(source) && objectPath(focused) == objectPath(source)) {
      lossTimer.start();
    }
  }

  static void onEvent(AtspiEvent* event, void* data) {
    auto* self = static_cast<Impl*>(data);
    const QByteArray type(event->type ? event->type : "");
    if (event->source) {
      if (type.startsWith("focus:")) {
        self->onFocus(event->source, true);
      } else if (type.startsWith("object:state-changed:focused")) {
        self->onFocus(event->source, event->detail1 != 0);
      }
    }
    g_boxed_free(ATSPI_TYPE_EVENT, event);
  }

  // Depth-first search for the focused element below `root`, pruning
  // subtrees that are not showing. Some toolkits mark several widgets
  // focused at once: an editable one with Text wins.
  AtspiAccessible* findFocused(AtspiAccessible* root, int& budget, int depth, AtspiAccessible*& fallback) {
    if (budget-- <= 0 || depth > 60) return nullptr;
    GErr err;
    AtspiStateSet* set = atspi_accessible_get_state_set(root);
    bool showing = true;
    bool isFocused = false;
    bool editable = false;
    if (set) {
      showing = atspi_state_set_contains(set, ATSPI_STATE_SHOWING) ||
                (atspi_state_set_contains(set, ATSPI_STATE_VISIBLE) && isWindowRelative(root));
      isFocused = atspi_state_set_contains(set, ATSPI_STATE_FOCUSED);
      editable = atspi_state_set_contains(set, ATSPI_STATE_EDITABLE);
      g_object_unref(set);
    }
    if (depth > 0 && !showing) return nullptr;
    if (isFocused) {
      GRef<AtspiText> text(atspi_accessible_get_text_iface(root));
      if (editable && text) return static_cast<AtspiAccessible*>(g_object_ref(root));
      if (!fallback) fallback = static_cast<AtspiAccessible*>(g_object_ref(root));
    }
    const gint count = atspi_accessible_get_child_count(root, err.out());
    if (err) return nullptr;
    for (gint i = 0; i < count && i < 400; ++i) {
      GRef<AtspiAccessible> child(atspi_accessible_get_child_at_index(root, i, err.out()));
      if (!child) continue;
      if (AtspiAccessible* hit = findFocused(child.get(), budget, depth + 1, fallback)) return hit;
    }
    return nullptr;
  }

  // A new reference to the application element of `pid`, or null.
  AtspiAccessible* appOf(qint32 pid) {
    GRef<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop) return nullptr;
    GErr err;
    const gint count = atspi_accessible_get_child_count(desktop.get(), err.out());
    for (gint i = 0; i < count; ++i) {
      AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop.get(), i, err.out());
      if (!app) continue;
      if (pidOf(app) == pid) return app;
      g_object_unref(app);
    }
    return nullptr;
  }
};

namespace {

class AtspiElement : public AccessibleElement {
 public:
  AtspiElement(std::shared_ptr<AtspiAccessibility::Impl> d, AtspiAccessible* a)
      : d_(std::move(d)), a_(a), bus_(busName(a)), path_(objectPath(a)) {}
  ~AtspiElement() override { g_object_unref(a_); }

  AtspiAccessible* raw() const { return a_; }

  bool sameAs(const AccessibleElement& other) const override {
    auto* o = dynamic_cast<const AtspiElement*>(&other);
    return o && o->bus_ == bus_ && o->path_ == path_;
  }
  quint64 identity() const override { return qHash(bus_) * 31 + qHash(path_); }

  QString role() const override {
    GErr err;
    return takeString(atspi_accessible_get_role_name(a_, err.out()));
  }
  QString name() const override {
    GErr err;
    return takeString(atspi_accessible_get_name(a_, err.out()));
  }
  QString description() const override {
    GErr err;
    return takeString(atspi_accessible_get_description(a_, err.out()));
  }
  ElementStates states() const override {
    ElementStates s;
    AtspiStateSet* set = atspi_accessible_get_state_set(a_);
    if (!set) return s;
    s.focused = atspi_state_set_contains(set, ATSPI_STATE_FOCUSED);
    s.focusable = atspi_state_set_contains(set, ATSPI_STATE_FOCUSABLE);
    s.editable = atspi_state_set_contains(set, ATSPI_STATE_EDITABLE);
    s.showing = atspi_state_set_contains(set, ATSPI_STATE_SHOWING) ||
                (atspi_state_set_contains(set, ATSPI_STATE_VISIBLE) && d_->isWindowRelative(a_));
    s.active = atspi_state_set_contains(set, ATSPI_STATE_ACTIVE);
    s.multiLine = atspi_state_set_contains(set, ATSPI_STATE_MULTI_LINE);
    g_object_unref(set);
    return s;
  }
  QMap<QString, QString> attributes() const override {
    GErr err;
    return takeHash(atspi_accessible_get_attributes(a_, err.out()));
  }
  Element parent() const override {
    GErr err;
    AtspiAccessible* p = atspi_accessible_get_parent(a_, err.out());
    return p ? d_->wrap(p) : nullptr;
  }
  QList<Element> children(int max) const override {
    QList<Element> out;
    GErr err;
    const gint count = atspi_accessible_get_child_count(a_, err.out());
    if (err) return out;
    for (gint i = 0; i < count && out.size() < max; ++i) {
      AtspiAccessible* c = atspi_accessible_get_child_at_index(a_, i, err.out());
      if (c) out.append(d_->wrap(c));
    }
    return out;
  }
  QList<Element> labelledBy() const override {
    QList<Element> out;
    GErr err;
    GArray* relations = atspi_accessible_get_relation_set(a_, err.out());
    if (!relations) return out;
    for (guint i = 0; i < relations->len; ++i) {
      AtspiRelation* rel = g_array_index(relations, AtspiRelation*, i);
      if (atspi_relation_get_relation_type(rel) == ATSPI_RELATION_LABELLED_BY) {
        const gint n = atspi_relation_get_n_targets(rel);
        for (gint t = 0; t < n; ++t) {
          if (AtspiAccessible* target = atspi_relation_get_target(rel, t)) out.append(d_->wrap(target));
        }
      }
      g_object_unref(rel);
    }
    g_array_free(relations, TRUE);
    return out;
  }
  qint32 pid() const override { return d_->pidOf(a_); }

  std::optional<QRectF> extents() const override {
    GRef<AtspiComponent> comp(atspi_accessible_get_component_iface(a_));
    if (!comp) return std::nullopt;
    GErr err;
    AtspiRect* r = atspi_component_get_extents(comp.get(), coordType(), err.out());
    if (!r) return std::nullopt;
    const std::optional<QRectF> out = err ? std::nullopt : toScreen(r);
    g_free(r);
    return out;
  }

  std::optional<QString> text() const override {
    if (isPassword()) return std::nullopt;
    if (!readRaw()) return std::nullopt;
    return unpaddedText(raw_, unit());
  }

  bool insertText(qsizetype at, const QString& text) override {
    if (at < 0 || isPassword()) return false;
    GRef<AtspiEditableText> e(atspi_accessible_get_editable_text_iface(a_));
    if (!e || !readRaw()) return false;
    if (at > unpaddedText(raw_, unit()).size()) return false;
    const QByteArray utf8 = text.toUtf8();
    GErr err;
    // The length is in bytes, as GTK reads it; Qt ignores it.
    const gboolean ok = atspi_editable_text_insert_text(e.get(), gint(utf16ToToolkit(raw_, at, unit())),
                                                        utf8.constData(), gint(utf8.size()), err.out());
    rawAge_.invalidate();
    return ok && !err;
  }

  std::optional<TextRange> selectedRange() const override {
    if (isPassword()) return std::nullopt;
    GRef<AtspiText> t(atspi_accessible_get_text_iface(a_));
    if (!t) return std::nullopt;
    GErr err;
    const gint caret = atspi_text_get_caret_offset(t.get(), err.out());
    if (err) return std::nullopt;
    const gint n = atspi_text_get_n_selections(t.get(), err.out());
    gint start = caret;
    gint end = caret;
    if (!err && n > 0) {
      AtspiRange* sel = atspi_text_get_selection(t.get(), 0, err.out());
      if (sel && !err) {
        start = std::min(sel->start_offset, sel->end_offset);
        end = std::max(sel->start_offset, sel->end_offset);
      }
      g_free(sel);
    }
    if (start == end) {
      if (caret < 0) return TextRange{-1, 0};
      if (!freshRaw()) return std::nullopt;
      return TextRange{toolkitToUtf16(raw_, caret, unit()), 0};
    }
    if (!freshRaw()) return std::nullopt;
    const qsizetype s = toolkitToUtf16(raw_, start, unit());
    const qsizetype e = toolkitToUtf16(raw_, end, unit());
    return TextRange{s, e - s};
  }

  std::optional<QRectF> rangeBounds(qsizetype start, qsizetype length) const override {
    if (start < 0 || length < 0 || isPassword()) return std::nullopt;
    GRef<AtspiText> t(atspi_accessible_get_text_iface(a_));
    if (!t || !freshRaw()) return std::nullopt;
    const OffsetUnit u = unit();
    const QString plain = unpaddedText(raw_, u);
    if (start + length > plain.size()) return std::nullopt;
    const gint from = gint(utf16ToToolkit(raw_, start, u));
    if (length == 0) {
      // AT-SPI has no empty ranges: the caret position is the left edge of
      // the character there.
      auto r = characterExtents(t.get(), from);
      if (!r) return std::nullopt;
      r->setWidth(0);
      centreOnQtLine(*r);
      return r;
    }
    const gint to = gint(utf16ToToolkit(raw_, start + length, u));
    std::optional<QRectF> out;
    // Qt 5's range extents take in the character at the range's end.
    if (!d_->isQt5(a_)) {
      GErr err;
      AtspiRect* r = atspi_text_get_range_extents(t.get(), from, to, coordType(), err.out());
      if (r && !err && (r->width != 0 || r->height != 0 || r->x != 0 || r->y != 0)) out = toScreen(r);
      g_free(r);
    }
    if (out && !moveToParagraph(t.get(), from, *out)) return std::nullopt;
    if (out) {
      centreOnQtLine(*out);
      return out;
    }
    // Some toolkits do not implement range extents: unite the characters.
    if (to - from > 64) return std::nullopt;
    for (gint i = from; i < to; ++i) {
      auto c = characterExtents(t.get(), i);
      if (!c) return std::nullopt;
      out = out ? out->united(*c) : *c;
    }
    if (out) centreOnQtLine(*out);
    return out;
  }

  QMap<QString, QString> textAttributes(qsizetype offset) const override {
    if (isPassword()) return {};
    GRef<AtspiText> t(atspi_accessible_get_text_iface(a_));
    if (!t || !freshRaw()) return {};
    GErr err;
    gint s = 0;
    gint e = 0;
    GHashTable* attrs =
        atspi_text_get_attribute_run(t.get(), gint(utf16ToToolkit(raw_, offset, unit())), TRUE, &s, &e, err.out());
    QMap<QString, QString> raw = takeHash(attrs);
    if (raw.isEmpty()) raw = takeHash(atspi_text_get_default_attributes(t.get(), err.out()));
    QMap<QString, QString> out = normaliseTextAttributes(raw);
    // GTK 4 gives the size in pixels; at this boundary it is in points.
    if (d_->isWindowRelative(a_) && out.contains(QStringLiteral("size"))) {
      bool ok = false;
      const double px = out.value(QStringLiteral("size")).toDouble(&ok);
      if (ok) out.insert(QStringLiteral("size"), QString::number(px * 72.0 / 96.0));
    }
    return out;
  }

  std::optional<QString> documentUrl() const override {
    GRef<AtspiDocument> doc(atspi_accessible_get_document_iface(a_));
    if (!doc) return std::nullopt;
    for (const char* key : {"DocURL", "URI"}) {
      GErr err;
      QString v = takeString(atspi_document_get_document_attribute_value(doc.get(), const_cast<gchar*>(key), err.out()));
      if (!err && !v.isEmpty()) return v;
    }
    return std::nullopt;
  }

 private:
  bool isPassword() const {
    GErr err;
    return atspi_accessible_get_role(a_, err.out()) == ATSPI_ROLE_PASSWORD_TEXT;
  }
  OffsetUnit unit() const { return d_->unitOf(a_); }

  AtspiCoordType coordType() const {
    return d_->isWindowRelative(a_) ? ATSPI_COORD_TYPE_WINDOW : ATSPI_COORD_TYPE_SCREEN;
  }
  // A rectangle as the toolkit answered it, on the screen; absent when it
  // is window-relative and the window cannot be found.
  std::optional<QRectF> toScreen(const AtspiRect* r) const {
    if (!d_->isWindowRelative(a_)) {
      const QPoint shift = d_->displacementOf(a_);
      if (shift.isNull()) return d_->toScreen(r);
      AtspiRect moved = *r;
      moved.x += shift.x();
      moved.y += shift.y();
      return d_->toScreen(&moved);
    }
    if (!originAge_.isValid() || originAge_.elapsed() > 100) {
      origin_ = d_->windowOriginOf(a_);
      originAge_.start();
    }
    if (!origin_) return std::nullopt;
    AtspiRect moved = *r;
    moved.x += origin_->x();
    moved.y += origin_->y();
    return d_->toScreen(&moved);
  }

  // A character's box as the toolkit reports it.
  std::optional<QRectF> reportedExtents(AtspiText* t, gint offset) const {
    GErr err;
    AtspiRect* r = atspi_text_get_character_extents(t, offset, coordType(), err.out());
    std::optional<QRectF> out;
    if (r && !err && (r->width != 0 || r->height != 0 || r->x != 0 || r->y != 0)) out = toScreen(r);
    g_free(r);
    return out;
  }

  std::optional<QRectF> characterExtents(AtspiText* t, gint offset) const {
    Measured& m = measured();
    if (auto it = m.boxes.constFind(offset); it != m.boxes.constEnd()) return *it;
    std::optional<QRectF> out = reportedExtents(t, offset);
    if (out && !moveToParagraph(t, offset, *out)) out.reset();
    if (m.boxes.size() < 256) m.boxes.insert(offset, out);
    return out;
  }

  // Qt 5's plain-text edits report every paragraph's boxes as though it were
  // the first one, and without the document's top margin: each paragraph's
  // first line has the same box. Such a box is moved down by the heights of
  // the paragraphs above it (each from the box of the line break that ends
  // it) and by the margin. False when there are too many paragraphs above
  // to ask about, or when the text is scrolled and the moved box leaves the
  // field: the box is then not to be trusted. Boxes here have y
  // upwards, so a box's top edge on the screen is its bottom().
  bool moveToParagraph(AtspiText* t, gint offset, QRectF& r) const {
    const std::optional<ParagraphShift> shift = paragraphShift(t, offset);
    if (!shift) return false;
    if (shift->down == 0) return true;
    r.translate(0, -shift->down);
    // Scrolled, the sum overshoots; a box that left the field is not used.
    return !shift->field || shift->field->contains(r.center());
  }

  struct ParagraphShift {
    double down = 0;
    std::optional<QRectF> field;
  };
  // How far down moveToParagraph moves the boxes of the paragraph holding
  // `offset`; absent when they are not to be trusted.
  std::optional<ParagraphShift> paragraphShift(AtspiText* t, gint offset) const {
    const qsizetype end = std::min<qsizetype>(offset, raw_.size());
    qsizetype start = end;
    while (start > 0 && raw_[start - 1] != u'\n' && raw_[start - 1] != QChar::ParagraphSeparator) --start;
    Measured& m = measured();
    if (auto it = m.shifts.constFind(start); it != m.shifts.constEnd()) return *it;
    const std::optional<ParagraphShift> shift = measureParagraphShift(t, start);
    m.shifts.insert(start, shift);
    return shift;
  }

  std::optional<ParagraphShift> measureParagraphShift(AtspiText* t, qsizetype paragraphStart) const {
    if (!d_->isQt5(a_) || unit() != OffsetUnit::utf16 || !states().multiLine) return ParagraphShift{};
    std::vector<gint> breaks;
    for (qsizetype i = 0; i < paragraphStart; ++i)
      if (raw_[i] == u'\n' || raw_[i] == QChar::ParagraphSeparator) breaks.push_back(gint(i));
    constexpr size_t kMostParagraphs = 100;
    if (breaks.size() > kMostParagraphs) return std::nullopt;
    const std::optional<QRectF> first = reportedExtents(t, 0);
    if (!first) return ParagraphShift{};
    const std::optional<QRectF> field = extents();
    const qsizetype secondStart = raw_.indexOf(u'\n') + 1;
    if (secondStart > 0 && secondStart < raw_.size()) {
      // A toolkit that lays paragraphs out below each other needs nothing.
      const std::optional<QRectF> second = reportedExtents(t, gint(secondStart));
      if (!second || std::abs(second->bottom() - first->bottom()) >= 1) return ParagraphShift{};
    } else {
      // One paragraph: a plain-text edit's first line touches the top of
      // its viewport, where a rich-text edit's sits below the margin.
      if (!field || field->bottom() - first->bottom() >= kQtDocumentMargin) return ParagraphShift{};
    }
    double down = kQtDocumentMargin;
    for (gint at : breaks) {
      const std::optional<QRectF> lineBreak = reportedExtents(t, at);
      if (!lineBreak) return std::nullopt;
      down += first->bottom() - lineBreak->bottom() + first->height();
    }
    return ParagraphShift{down, field};
  }
  // QTextDocument's default margin, in pixels.
  static constexpr double kQtDocumentMargin = 4;

  // Qt's line edits give a character's box at the top of the text area,
  // while the line is drawn centred in it.
  void centreOnQtLine(QRectF& r) const {
    if (d_->toolkitOf(a_).toLower() != u"qt") return;
    const ElementStates s = states();
    if (s.multiLine) return;
    const std::optional<QRectF> box = extents();
    if (!box || box->height() <= r.height() || r.top() < box->top() || r.bottom() > box->bottom()) return;
    r.moveTop(box->top() + (box->height() - r.height()) / 2);
  }

  bool readRaw() const {
    GRef<AtspiText> t(atspi_accessible_get_text_iface(a_));
    if (!t) return false;
    GErr err;
    const gint count = atspi_text_get_character_count(t.get(), err.out());
    if (err) return false;
    gchar* s = atspi_text_get_text(t.get(), 0, count, err.out());
    if (err) {
      g_free(s);
      return false;
    }
    raw_ = takeString(s);
    rawAge_.start();
    return true;
  }
  // Offsets are converted against the text; reuse a read that is a moment old.
  bool freshRaw() const {
    if (unit() == OffsetUnit::utf16 && rawAge_.isValid()) return true;
    if (rawAge_.isValid() && rawAge_.elapsed() < 100) return true;
    return readRaw();
  }

  std::shared_ptr<AtspiAccessibility::Impl> d_;
  AtspiAccessible* a_;
  QString bus_;
  QString path_;
  mutable QString raw_;
  mutable QElapsedTimer rawAge_;
  // Boxes and paragraph shifts, kept while the text stays the one read: a
  // line is measured range by range, each united from its characters where
  // range extents are not used, so each is asked for once.
  struct Measured {
    QString text;
    QElapsedTimer age;
    QHash<gint, std::optional<QRectF>> boxes;
    QHash<qsizetype, std::optional<ParagraphShift>> shifts;
  };
  Measured& measured() const {
    if (measured_.text != raw_ || !measured_.age.isValid() || measured_.age.elapsed() > 100) {
      measured_ = Measured{raw_, {}, {}, {}};
      measured_.age.start();
    }
    return measured_;
  }
  mutable Measured measured_;
  mutable std::optional<QPoint> origin_;
  mutable QElapsedTimer originAge_;
};

}  // namespace

Element AtspiAccessibility::Impl::wrap(AtspiAccessible* a) {
  return std::make_shared<AtspiElement>(self.lock(), a);
}

AtspiAccessibility::AtspiAccessibility(QObject* parent) : Accessibility(parent), d_(std::make_shared<Impl>()) {
  d_->owner = this;
  d_->self = d_;
  d_->dpy = XOpenDisplay(nullptr);
  if (d_->dpy) d_->screenHeight = DisplayHeight(d_->dpy, DefaultScreen(d_->dpy));
  atspi_init();
  setTimeout(std::chrono::milliseconds(250));
  d_->lossTimer.setSingleShot(true);
  d_->lossTimer.setInterval(focusLossDelay);
  QObject::connect(&d_->lossTimer, &QTimer::timeout, this, [this] {
    if (d_->focused) g_object_unref(d_->focused);
    d_->focused = nullptr;
    emit focusChanged();
  });
  d_->listener = atspi_event_listener_new(&Impl::onEvent, d_.get(), nullptr);
  for (const char* type : {"object:state-changed:focused", "focus:"}) {
    GErr err;
    if (!atspi_event_listener_register(d_->listener, type, err.out()))
      qCWarning(lc()) << "Couldn't follow" << type << (err ? err.error->message : "");
  }
}

AtspiAccessibility::~AtspiAccessibility() {
  if (d_->listener) {
    for (const char* type : {"object:state-changed:focused", "focus:"}) {
      GErr err;
      atspi_event_listener_deregister(d_->listener, type, err.out());
    }
    g_object_unref(d_->listener);
  }
  if (d_->focused) g_object_unref(d_->focused);
  d_->focused = nullptr;
  if (d_->dpy) XCloseDisplay(d_->dpy);
  d_->dpy = nullptr;
}

bool AtspiAccessibility::isEnabled() const {
  QDBusMessage call = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get");
  call << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled");
  const QDBusMessage reply = sessionBus().call(call, QDBus::Block, 1000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  return reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

bool setAccessibilityEnabled(bool enabled) {
  QDBusMessage call = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set");
  call << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(enabled));
  const QDBusMessage reply = sessionBus().call(call, QDBus::Block, 2000);
  return reply.type() == QDBusMessage::ReplyMessage;
}

Accessibility::FocusResult AtspiAccessibility::focusedElement(qint32 pid) {
  if (d_->focused && d_->pidOf(d_->focused) == pid && hasState(d_->focused, ATSPI_STATE_FOCUSED))
    return {d_->wrap(static_cast<AtspiAccessible*>(g_object_ref(d_->focused))), 0};
  AtspiAccessible* app = d_->appOf(pid);
  if (!app) return {nullptr, 0};
  int budget = 5000;
  AtspiAccessible* fallback = nullptr;
  AtspiAccessible* hit = d_->findFocused(app, budget, 0, fallback);
  g_object_unref(app);
  if (hit) {
    if (fallback) g_object_unref(fallback);
    return {d_->wrap(hit), 0};
  }
  if (fallback) return {d_->wrap(fallback), 0};
  return {nullptr, 0};
}

Element AtspiAccessibility::focusedWindow(qint32 pid) {
  AtspiAccessible* app = d_->appOf(pid);
  if (!app) return nullptr;
  GRef<AtspiAccessible> appRef(app);
  GErr err;
  const gint count = atspi_accessible_get_child_count(app, err.out());
  for (gint i = 0; i < count; ++i) {
    AtspiAccessible* w = atspi_accessible_get_child_at_index(app, i, err.out());
    if (!w) continue;
    if (hasState(w, ATSPI_STATE_ACTIVE)) return d_->wrap(w);
    g_object_unref(w);
  }
  // Without a window manager nothing may be active: take the focused
  // element's top level.
  Element e = focusedElement(pid).element;
  while (e) {
    Element p = e->parent();
    if (!p) break;
    if (p->role() == role::application) return e;
    e = p;
  }
  return nullptr;
}

Element AtspiAccessibility::application(qint32 pid) {
  AtspiAccessible* app = d_->appOf(pid);
  return app ? d_->wrap(app) : nullptr;
}

void AtspiAccessibility::setTimeout(std::chrono::milliseconds timeout) {
  atspi_set_timeout(int(timeout.count()), std::max(int(timeout.count()), 1000));
}

Element AtspiAccessibility::lastFocused() const {
  return d_->focused ? d_->wrap(static_cast<AtspiAccessible*>(g_object_ref(d_->focused))) : nullptr;
}

QList<Element> AtspiAccessibility::applications() {
  QList<Element> out;
  GRef<AtspiAccessible> desktop(atspi_get_desktop(0));
  if (!desktop) return out;
  GErr err;
  const gint count = atspi_accessible_get_child_count(desktop.get(), err.out());
  for (gint i = 0; i < count; ++i) {
    if (AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop.get(), i, err.out())) out.append(d_->wrap(app));
  }
  return out;
}

QString AtspiAccessibility::toolkitName(const Element& element) {
  auto* e = dynamic_cast<AtspiElement*>(element.get());
  return e ? d_->toolkitOf(e->raw()) : QString();
}

}  // namespace quen
