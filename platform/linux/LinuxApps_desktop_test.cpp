// Offsets and geometry of big real applications (Firefox, LibreOffice
// Writer) and of a GTK 4 program in a private X session; these run one at
// a time.
#include "platform/linux/AtspiAccessibility.h"
#include "platform/linux/X11KeyInput.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/testing/DesktopTest.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <atspi/atspi.h>

namespace quen {
namespace {

using namespace std::chrono_literals;

class AppsDesktopTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    // Big applications on a loaded machine answer slowly.
    if (ax) ax->setTimeout(2s);
  }
  // Waits for the application's toolkit name (a call that timed out gives "").
  bool toolkitIs(const Element& field, const QString& name) {
    return DesktopSession::waitFor([&] { return ax->toolkitName(field).toLower() == name; });
  }
  void expectCaretAfterTheEmoji(const Element& field, int ownOffset);
};

// The caret rectangle must sit where the application itself puts the
// character at its own offset: read that straight from AT-SPI.
struct RawText {
  AtspiAccessible* focused = nullptr;
  RawText(const RawText&) = delete;
  RawText& operator=(const RawText&) = delete;
  ~RawText() {
    if (focused) g_object_unref(focused);
  }
  static AtspiAccessible* find(AtspiAccessible* node, int depth) {
    if (depth > 40) return nullptr;
    AtspiStateSet* set = atspi_accessible_get_state_set(node);
    const bool hit = set && atspi_state_set_contains(set, ATSPI_STATE_FOCUSED) &&
                     atspi_state_set_contains(set, ATSPI_STATE_EDITABLE);
    if (set) g_object_unref(set);
    if (hit) return static_cast<AtspiAccessible*>(g_object_ref(node));
    const gint n = atspi_accessible_get_child_count(node, nullptr);
    for (gint i = 0; i < n && i < 300; ++i) {
      AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
      if (!child) continue;
      AtspiAccessible* found = find(child, depth + 1);
      g_object_unref(child);
      if (found) return found;
    }
    return nullptr;
  }
  explicit RawText(qint32 pid) {
    AtspiAccessible* desktop = atspi_get_desktop(0);
    const gint n = atspi_accessible_get_child_count(desktop, nullptr);
    for (gint i = 0; i < n && !focused; ++i) {
      AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
      if (!app) continue;
      if (qint32(atspi_accessible_get_process_id(app, nullptr)) == pid) focused = find(app, 0);
      g_object_unref(app);
    }
    g_object_unref(desktop);
  }
  // Left edge of the character at the application's own `offset`.
  std::optional<int> characterLeft(int offset) const {
    if (!focused) return std::nullopt;
    AtspiText* text = atspi_accessible_get_text_iface(focused);
    if (!text) return std::nullopt;
    AtspiRect* r = atspi_text_get_character_extents(text, offset, ATSPI_COORD_TYPE_SCREEN, nullptr);
    g_object_unref(text);
    std::optional<int> out;
    if (r && (r->x != 0 || r->width != 0)) out = r->x;
    g_free(r);
    return out;
  }
};

// Types "Hello world, café 😀 test", moves the caret just after the emoji
// and checks the offset and that the caret's left edge is the left edge of
// the application's character at `ownOffset`.
void AppsDesktopTest::expectCaretAfterTheEmoji(const Element& field, int ownOffset) {
  const QString typed = QStringLiteral("Hello world, café 😀 test");
  ASSERT_TRUE(keys->typeText(typed));
  ASSERT_TRUE(DesktopSession::waitFor([&] { return field->text() == typed; }))
      << field->text().value_or("<none>").toStdString();
  ASSERT_TRUE(DesktopSession::waitFor([&] { return field->selectedRange() == TextRange{25, 0}; }))
      << field->selectedRange().value_or(TextRange{-9, 0}).location;
  ASSERT_TRUE(moveCaretTo(field, 20)) << field->selectedRange().value_or(TextRange{-9, 0}).location;
  // Some toolkits answer zeros at first.
  std::optional<QRectF> caret;
  std::optional<int> own;
  const RawText raw(field->pid());
  DesktopSession::waitFor([&] {
    caret = field->rangeBounds(20, 0);
    own = raw.characterLeft(ownOffset);
    return caret && own;
  }, 30s);
  ASSERT_TRUE(caret && own);
  EXPECT_NEAR(caret->left(), *own, 1);
  const auto before = field->rangeBounds(17, 1);  // the space before the emoji
  ASSERT_TRUE(before);
  EXPECT_GT(caret->left(), before->right() + 4);  // the emoji lies between
}

TEST_F(AppsDesktopTest, geckoCountsCodePointsOfItsPaddedText) {
  const qint32 pid = launchFocused(firefoxCommand(testPageUrl()), role::entry, {}, 60s);
  ASSERT_GT(pid, 0);
  Element field = focused(pid);
  ASSERT_TRUE(field);
  EXPECT_TRUE(toolkitIs(field, "gecko")) << ax->toolkitName(field).toStdString();
  // Gecko's own offset after the emoji counts its padding too.
  expectCaretAfterTheEmoji(field, 20);

  // The same in a one-line input.
  keys->pressKey({Qt::Key_Tab, {}});
  Element input;
  ASSERT_TRUE(DesktopSession::waitFor([&] {
    input = focused(pid);
    return input && input->name() == "Subject";
  }));
  expectCaretAfterTheEmoji(input, 20);
}

TEST_F(AppsDesktopTest, libreOfficeWriterCountsUtf16UnderItsGtkName) {
  const qint32 pid = launchFocused(libreOfficeWriterCommand(), role::paragraph, {{"SAL_USE_VCLPLUGIN", "gtk3"}}, 90s);
  ASSERT_GT(pid, 0);
  // Writer replaces its first paragraph while it finishes loading: wait
  // until the same one has kept the focus for a second.
  Element field;
  QElapsedTimer kept;
  ASSERT_TRUE(DesktopSession::waitFor([&] {
    Element now = focused(pid);
    if (!now || now->role() != role::paragraph) {
      field = nullptr;
      return false;
    }
    if (!sameElement(now, field)) {
      field = now;
      kept.start();
    }
    return kept.elapsed() > 1000;
  }, 30s)) << (focused(pid) ? focused(pid)->role().toStdString() : "nothing") << " has the focus";
  EXPECT_TRUE(toolkitIs(field, "gtk")) << ax->toolkitName(field).toStdString();
  expectCaretAfterTheEmoji(field, 20);
}

// Moves the window of `pid` to `x`, `y` (top-left origin) and says where it
// is, as screen coordinates with the origin at the bottom left.
std::optional<QRectF> placeWindow(X11Workspace& workspace, qint32 pid, int x, int y) {
  const QList<quint64> windows = workspace.windowsOfPid(pid);
  if (windows.isEmpty()) return std::nullopt;
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return std::nullopt;
  const Window w = Window(windows.first());
  XMoveWindow(dpy, w, x, y);
  XSync(dpy, False);
  std::optional<QRectF> out;
  DesktopSession::waitFor([&] {
    XWindowAttributes attrs;
    int sx = 0;
    int sy = 0;
    Window child = 0;
    if (!XGetWindowAttributes(dpy, w, &attrs) ||
        !XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &sx, &sy, &child))
      return false;
    const double screenHeight = DisplayHeight(dpy, DefaultScreen(dpy));
    out = QRectF(sx, screenHeight - (sy + attrs.height), attrs.width, attrs.height);
    return sx == x && sy == y;
  }, 5s);
  XCloseDisplay(dpy);
  return out;
}

TEST_F(AppsDesktopTest, gtk4AnswersInWindowCoordinates) {
  ASSERT_TRUE(QFileInfo::exists(QUEN_TEST_GTK4_APP)) << "the GTK 4 test program was not built (libgtk-4-dev)";
  const qint32 pid = launchFocused({QUEN_TEST_GTK4_APP, "--focus=view"}, role::text);
  ASSERT_GT(pid, 0);
  Element view = focused(pid);
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->states().showing);  // GTK 4.8 marks only its windows SHOWING
  const QString typed = QStringLiteral("Hi 😀 there");
  ASSERT_TRUE(keys->typeText(typed));
  ASSERT_TRUE(waitForText(pid, typed)) << focused(pid)->text().value_or("<none>").toStdString();

  const auto window = placeWindow(*workspace, pid, 240, 160);
  ASSERT_TRUE(window);
  std::optional<QRectF> field;
  std::optional<QRectF> caret;
  ASSERT_TRUE(DesktopSession::waitFor([&] {
    field = view->extents();
    caret = view->rangeBounds(typed.size(), 0);
    return field && caret && window->contains(*field);
  })) << (field ? field->x() : -1) << "," << (field ? field->y() : -1);
  EXPECT_TRUE(field->adjusted(-1, -1, 1, 1).contains(caret->topLeft())) << caret->x() << "," << caret->y();
  EXPECT_GT(caret->height(), 5);
  const auto emoji = view->rangeBounds(3, 2);
  ASSERT_TRUE(emoji);
  EXPECT_NEAR(emoji->left(), view->rangeBounds(3, 0)->left(), 1);

  // Moving the window moves the answers with it (y points up).
  ASSERT_TRUE(placeWindow(*workspace, pid, 300, 200));
  std::optional<QRectF> moved;
  EXPECT_TRUE(DesktopSession::waitFor([&] {
    moved = view->rangeBounds(typed.size(), 0);
    return moved && moved->topLeft() == caret->topLeft() + QPointF(60, -40);
  })) << (moved ? moved->x() : -1) << "," << (moved ? moved->y() : -1);

  // Its entry answers nothing about characters: no rectangle, not garbage.
  const qint32 second = launchFocused({QUEN_TEST_GTK4_APP, "--focus=entry"}, role::text);
  ASSERT_GT(second, 0);
  ASSERT_TRUE(keys->typeText("ok"));
  ASSERT_TRUE(waitForText(second, "ok"));
  Element entry = focused(second);
  EXPECT_EQ(entry->rangeBounds(2, 0), std::nullopt);
  EXPECT_EQ(entry->rangeBounds(0, 1), std::nullopt);
}

}  // namespace
}  // namespace quen
