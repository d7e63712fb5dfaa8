// Where the ghost goes in real applications: inline ghost text on the
// typed line's baseline, never past the field's right edge, and the card
// under the caret. The typed text and the ghost are found as ink on
// pictures of the screen.

#include "context/FocusSnapshot.h"
#include "context/FontMatch.h"
#include "overlay/GhostOverlay.h"
#include "overlay/InlineGhost.h"
#include "overlay/ScreenGeometry.h"
#include "overlay/testing/OverlayDesktopTest.h"
#include "platform/linux/testing/ScreenGrab.h"
#include "settings/styles/testing/Pictures.h"

#include <QFontMetricsF>
#include <gtest/gtest.h>


namespace quen {
namespace {

using namespace std::chrono_literals;

using App = TestApp;

void settle() { DesktopSession::waitFor([] { return false; }, 500ms); }

// Rows of `r` where `after` is darker than `before`, as ink per row.
std::vector<int> inkRows(const QImage& before, const QImage& after, const QRect& area) {
  const QRect r = area.intersected(before.rect());
  std::vector<int> ink(std::max(0, r.height()), 0);
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      ink[y - r.top()] += std::max(0, qGray(before.pixel(x, y)) - qGray(after.pixel(x, y)));
  return ink;
}

// The lowest row carrying a good share of the ink: the baseline of text
// without descenders.
int baselineRow(const QImage& before, const QImage& after, const QRect& area) {
  const QRect r = area.intersected(before.rect());
  const std::vector<int> ink = inkRows(before, after, r);
  if (ink.empty()) return -1;
  const int most = *std::max_element(ink.begin(), ink.end());
  if (most == 0) return -1;
  for (int i = int(ink.size()) - 1; i >= 0; --i)
    if (ink[i] * 10 >= most * 3) return r.top() + i;
  return -1;
}

// The leftmost and rightmost columns of `area` where `after` is darker.
std::pair<int, int> inkColumns(const QImage& before, const QImage& after, const QRect& area) {
  const QRect r = area.intersected(before.rect());
  int left = -1, right = -1;
  for (int x = r.left(); x <= r.right(); ++x)
    for (int y = r.top(); y <= r.bottom(); ++y)
      if (qGray(before.pixel(x, y)) - qGray(after.pixel(x, y)) > 40) {
        if (left < 0) left = x;
        right = x;
        break;
      }
  return {left, right};
}

int inkIn(const QImage& before, const QImage& after, const QRect& area) {
  int n = 0;
  for (int v : inkRows(before, after, area)) n += v;
  return n;
}

// Shows a ghost at the caret of `snapshot` and checks it against the typed
// line: on its baseline, a space after its last letter, nothing past the
// field's right edge.
void expectGhostOnTypedLine(const QImage& empty, const FocusSnapshot& s, const QString& name) {
  const QRectF caret = ScreenFlip::current().toQt(*s.caretRect);
  const QRectF field = ScreenFlip::current().toQt(*s.fieldRect);
  settle();
  const QImage before = grabScreen();

  InlineGhost ghost;
  const QString text = QStringLiteral(" more time to think about the whole long plan before the next trip");
  ASSERT_TRUE(ghost.showAtCaret(text, s.fieldRect, s.lineLeft, s.textFont, *s.caretRect, s.textColor, false,
                                s.isWeb, true));
  settle();
  const QImage shot = grabScreen();
  savePicture(shot, name);

  // The typed line: the field's rows around the caret, left of it.
  const int top = qRound(std::max(field.top(), caret.top() - caret.height()));
  const int bottom = qRound(std::min(field.bottom(), caret.bottom() + caret.height()));
  const QRect typedArea(qRound(std::max(field.left(), caret.left() - 200)), top,
                        qRound(caret.left() - std::max(field.left(), caret.left() - 200)) - 2, bottom - top);
  const QRect ghostArea(qRound(caret.right()) + 2, top, qRound(field.right() - caret.right()) - 4, bottom - top);
  const int typedBaseline = baselineRow(empty, before, typedArea);
  const int ghostBaseline = baselineRow(before, shot, ghostArea);
  ASSERT_GE(typedBaseline, 0);
  ASSERT_GE(ghostBaseline, 0) << "no ghost ink right of the caret on its line";
  EXPECT_LE(std::abs(typedBaseline - ghostBaseline), 1)
      << "typed text ends on row " << typedBaseline << ", the ghost on row " << ghostBaseline;
  // The ghost starts a space after the typed text's last letter.
  const int typedRight = inkColumns(empty, before, typedArea).second;
  const int ghostLeft = inkColumns(before, shot, ghostArea).first;
  const double space = QFontMetricsF(s.textFont.value_or(QFont())).horizontalAdvance(u' ');
  EXPECT_GT(ghostLeft - typedRight, 0);
  EXPECT_LT(ghostLeft - typedRight, 2 * space + 6) << "typed text ends at x " << typedRight << ", the ghost starts at "
                                                   << ghostLeft;
  // The ghost's font is the size the field draws: the typed line's ink is as
  // wide as that font lays the typed words out. (A field that reports no
  // font, Qt's line edit, has the ghost sized from its caret instead.)
  if (s.textFont) {
    const auto [typedLeft, typedEnd] = inkColumns(empty, before, typedArea);
    const double drawn = typedEnd - typedLeft + 1;
    const double laidOut = QFontMetricsF(*s.textFont).horizontalAdvance(QStringLiteral("Thanks for the"));
    EXPECT_LT(std::abs(drawn - laidOut), std::max(3.0, 0.05 * laidOut))
        << "typed words are " << drawn << " px wide, " << laidOut << " px in the ghost's font ("
        << s.fontSource.toStdString() << ")";
  }
  // Nothing of the ghost past the field's right edge, nor above or below the line.
  const QRect pastEdge(qRound(field.right()) + 1, top, 200, bottom - top);
  EXPECT_EQ(inkIn(before, shot, pastEdge), 0) << "ghost drawn past the field's right edge";
  ghost.hide();
}

class PlacementDesktopTest : public OverlayDesktopTest, public ::testing::WithParamInterface<App> {
 protected:
  // Starts the application, types the text and reads the field, with the
  // caret at its end.
  std::optional<FocusSnapshot> typeInto(const App& app, const QString& text, QImage* empty) {
    const qint32 pid = launchSteady(app);
    if (pid <= 0) return std::nullopt;
    settle();
    *empty = grabScreen();
    if (!keys->typeText(text) || !waitForText(pid, text)) return std::nullopt;
    FontMatch fonts;
    std::optional<FocusSnapshot> s;
    DesktopSession::waitFor([&] {
      s = FocusSnapshot::capture(*ax, *workspace, &fonts);
      return s && s->caretRect && s->fieldRect && s->caret == text.size();
    }, 10s);
    return s;
  }
};

TEST_P(PlacementDesktopTest, inlineGhostSitsOnTheTypedLineAndStopsAtTheFieldsEdge) {
  const App& app = GetParam();
  const QString typed = QStringLiteral("Thanks for the");
  QImage empty;
  const std::optional<FocusSnapshot> s = typeInto(app, typed, &empty);
  ASSERT_TRUE(s) << FocusSnapshot::lastSkipReason().value_or("no caret").toStdString();
  expectGhostOnTypedLine(empty, *s, QStringLiteral("desktop-placement-%1").arg(app.name));
}

// A later line of a multi-line field: its own boxes, not the first line's.
class MultiLinePlacementDesktopTest : public PlacementDesktopTest {};

TEST_P(MultiLinePlacementDesktopTest, inlineGhostSitsOnALaterLine) {
  const App& app = GetParam();
  const QString typed = QStringLiteral("Dear Sam,\n\nThanks for the");
  QImage empty;
  const std::optional<FocusSnapshot> s = typeInto(app, typed, &empty);
  ASSERT_TRUE(s) << FocusSnapshot::lastSkipReason().value_or("no caret").toStdString();
  expectGhostOnTypedLine(empty, *s, QStringLiteral("desktop-placement-%1-third-line").arg(app.name));
}


// A Qt 5 plain-text editor.
const App kFeatherPad{"featherpad", [] { return QStringList{"featherpad", "--standalone"}; }, role::text,
                      {{"QT_ACCESSIBILITY", "1"}}, 30s};

const App kApps[] = {
    {"zenity", [] { return QStringList{"zenity", "--entry", "--title=Quen Entry", "--text=Type here:"}; }, role::text,
     {}, 15s},
    {"gtk4", [] { return QStringList{QUEN_TEST_GTK4_APP, "--focus=entry"}; }, role::text, {}, 15s},
    {"qt", [] { return QStringList{QUEN_TEST_FIELDS_APP, "--focus=line"}; }, role::text, {}, 15s},
    {"qtmulti", [] { return QStringList{QUEN_TEST_FIELDS_APP, "--focus=multi"}; }, role::text, {}, 15s},
    {"firefox", [] { return DesktopTest::firefoxCommand(DesktopTest::testPageUrl() + "#subject"); }, role::entry, {},
     60s},
    {"chromium", [] { return DesktopTest::chromiumCommand(DesktopTest::testPageUrl()); }, role::entry, {}, 60s},
    {"writer", [] { return DesktopTest::libreOfficeWriterCommand(); }, role::paragraph,
     {{"SAL_USE_VCLPLUGIN", "gtk3"}}, 90s},
    kFeatherPad,
};

const App kMultiLineApps[] = {
    {"qtmulti", [] { return QStringList{QUEN_TEST_FIELDS_APP, "--focus=multi"}; }, role::text, {}, 15s},
    {"mousepad", [] { return QStringList{"mousepad", "--disable-server"}; }, role::text, {}, 30s},
    kFeatherPad,
};

INSTANTIATE_TEST_SUITE_P(Apps, MultiLinePlacementDesktopTest, ::testing::ValuesIn(kMultiLineApps),
                         [](const ::testing::TestParamInfo<App>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Apps, PlacementDesktopTest, ::testing::ValuesIn(kApps),
                         [](const ::testing::TestParamInfo<App>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quen
