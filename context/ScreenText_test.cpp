#include "context/ContextReader.h"

#include "core/MainThread.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimScreenCapture.h"
#include "records/UserDefaults.h"
#include "records/testing/RecordsFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

namespace quen {
namespace {

using namespace std::chrono_literals;
using screentext::readsBefore;
using screentext::sortReadingOrder;

RecognisedLine line(const char* text, double x, double y, double w = 100, double h = 16) {
  return {QString::fromUtf8(text), QRectF(x, y, w, h)};
}

QStringList texts(const std::vector<RecognisedLine>& lines) {
  QStringList out;
  for (const auto& l : lines) out << l.text;
  return out;
}

TEST(ReadingOrder, tolerantTopsReadLeftToRightAndTheSortIsStable) {
  struct Case {
    const char* name;
    std::vector<RecognisedLine> lines;
    QStringList want;
  };
  const Case cases[] = {
      {"tops 3 apart: left first", {line("right", 200, 100), line("left", 10, 103)}, {"left", "right"}},
      {"tops 5 apart: higher first", {line("lower", 10, 105), line("higher", 200, 100)}, {"higher", "lower"}},
      {"tops exactly 4 apart count as level", {line("b", 50, 104), line("a", 10, 100)}, {"a", "b"}},
      {"same place keeps input order", {line("first", 10, 100), line("second", 10, 100)}, {"first", "second"}},
      // 0 and 3 are level, 3 and 6 are level, 0 and 6 are not: a chain
      // that is no strict weak order.
      {"chained tops", {line("top", 100, 0), line("mid", 50, 3), line("low", 0, 6)}, {"mid", "top", "low"}},
      {"chained tops, other input order", {line("low", 0, 6), line("mid", 50, 3), line("top", 100, 0)},
       {"low", "mid", "top"}},
      {"paragraph", {line("l2b", 120, 21), line("l1a", 10, 0), line("l2a", 10, 20), line("l1b", 120, 2)},
       {"l1a", "l1b", "l2a", "l2b"}},
  };
  for (const Case& c : cases) {
    std::vector<RecognisedLine> lines = c.lines;
    sortReadingOrder(lines);
    EXPECT_EQ(texts(lines), c.want) << c.name;
    // No line reads before the one it follows.
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_FALSE(readsBefore(lines[i].rect, lines[i - 1].rect)) << c.name;
  }
}

TEST(ScreenGeometry, boxesMapIntoTheWindowFrameAndScoresFavourLinesAbove) {
  // A box of the picture (bottom-left origin, normalised) in screen points.
  const QRectF r = screentext::lineRect(QRectF(0.1, 0.2, 0.5, 0.1), QRectF(100, 50, 400, 300));
  EXPECT_DOUBLE_EQ(r.x(), 140);
  EXPECT_DOUBLE_EQ(r.y(), 260);
  EXPECT_DOUBLE_EQ(r.width(), 200);
  EXPECT_DOUBLE_EQ(r.height(), 30);

  const QRectF caret(150, 500, 2, 20);
  EXPECT_DOUBLE_EQ(screentext::distanceScore(QRectF(150, 390, 100, 20), caret), 70);   // 100 above
  EXPECT_DOUBLE_EQ(screentext::distanceScore(QRectF(150, 570, 100, 20), caret), 78);   // 60 below
  EXPECT_DOUBLE_EQ(screentext::distanceScore(QRectF(170, 502, 100, 12), caret), 2);    // level, 20 to the right
  EXPECT_DOUBLE_EQ(screentext::distanceScore(QRectF(100, 505, 100, 30), caret), 5);    // straddles the caret
}

constexpr double screenHeight = 800;
const QRectF frame(100, 100, 600, 400);  // top-left origin

// A recognised line at `r` (top-left screen points) of a window at `f`.
TextObservation observed(const QString& text, const QRectF& r, const QRectF& f = frame) {
  const double w = r.width() / f.width(), h = r.height() / f.height();
  return {text, QRectF((r.x() - f.x()) / f.width(), 1 - (r.y() - f.y()) / f.height() - h, w, h)};
}

// Bottom-left screen coordinates of a top-left rectangle.
QRectF up(const QRectF& r) { return screentext::flipped(r, screenHeight); }

CapturableWindow window(quint64 id, qint32 pid, QRectF f, QString title = {}, int layer = 0) {
  return {id, pid, std::move(title), layer, f};
}

class ScreenTextTest : public testing::RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    setDefault(ContextReader::screenConsentKey(), true);
    screen.screenHeight = screenHeight;
    app = ax.addApplication(42, "Chat");
    win = app->addChild(SimElement::make(QString(role::frame), "Chat room"));
    auto label = win->addChild(SimElement::make(QString(role::label)));
    label->value = QStringLiteral("Hi there");
    field = win->addChild(SimElement::make(QString(role::text), "Message"));
    field->value = QStringLiteral("Thanks for the notes so far");
    ax.setFocusedWindow(42, win);
  }

  FocusSnapshot snapshot() const {
    FocusSnapshot s;
    s.element = field;
    s.pid = 42;
    s.value = field->value.value();
    s.caretRect = up(caret);
    s.fieldRect = up(fieldArea);
    return s;
  }

  // The field form once a new reading of the picture is in.
  std::optional<QString> fieldText(const std::optional<QRectF>& fieldRect, const std::optional<QRectF>& caretRect,
                                   const QString& own) {
    clock.advance(ScreenReadings::lifetime);
    reader.fieldScreenText(42, fieldRect, caretRect, own);
    reader.settleScreenText();
    return reader.fieldScreenText(42, fieldRect, caretRect, own);
  }
  std::optional<QString> windowText(const QString& title, int limit, qint32 pid = 42) {
    std::optional<QString> out;
    bool answered = false;
    reader.windowScreenText(pid, title, limit, [&](std::optional<QString> text) {
      out = std::move(text);
      answered = true;
    });
    reader.settleScreenText();
    EXPECT_TRUE(answered);
    return out;
  }
  // A read, and once the picture it started reading is in, the read again.
  static ScreenContext readSettled(const ContextReader& r, const FocusSnapshot& s) {
    r.read(s);
    r.settleScreenText();
    return r.read(s);
  }
  static std::pair<QString, ScreenContext::Source> readWindow(const ContextReader& r, const QString& title) {
    std::pair<QString, ScreenContext::Source> out;
    r.readWindow(42, title, 8000, [&](QString text, ScreenContext::Source source) { out = {text, source}; });
    r.settleScreenText();
    return out;
  }

  const QRectF caret{150, 300, 2, 20};
  const QRectF fieldArea{120, 290, 400, 40};
  SimAccessibility ax;
  SimScreenCapture screen;
  ManualClock clock;
  ContextReader reader{ax, clock, &screen};
  std::shared_ptr<SimElement> app, win, field;
};

TEST_F(ScreenTextTest, fieldFormKeepsNearbyLinesOutsideTheFieldInReadingOrder) {
  screen.shown = {window(7, 42, frame)};
  screen.text[7] = {
      observed("Below the caret", {150, 370, 200, 20}),   // score 78
      observed("Inside the field", {130, 295, 200, 16}),  // in the field
      observed("Thanks for the", {130, 200, 200, 16}),    // typed by the user
      observed(" x\t", {130, 150, 20, 16}),               // one character
      observed("Level with it", {540, 300, 50, 16}),      // score 39
      observed("Above the caret", {150, 190, 200, 20}),   // score 70
  };
  EXPECT_EQ(fieldText(up(fieldArea), up(caret), QStringLiteral("Thanks for the notes so far")),
            QStringLiteral("Above the caret\nLevel with it\nBelow the caret"));
  EXPECT_EQ(screen.accurateFlags, std::vector<bool>{false});

  // Within the budget the nearest lines win: level, then above, not below.
  const QString a(600, u'a'), b(600, u'b'), l(600, u'l');
  screen.text[7] = {observed(b, {150, 370, 200, 20}), observed(l, {540, 300, 50, 16}),
                    observed(a, {150, 190, 200, 20})};
  EXPECT_EQ(fieldText(up(fieldArea), up(caret), {}), (a + u'\n' + l).left(1200));
  // Without a caret the field is the anchor; with neither there is nothing.
  screen.text[7] = {observed("Above the caret", {150, 190, 200, 20})};
  EXPECT_EQ(fieldText(up(fieldArea), std::nullopt, {}), QStringLiteral("Above the caret"));
  EXPECT_EQ(fieldText(std::nullopt, std::nullopt, {}), std::nullopt);
}

TEST_F(ScreenTextTest, onlyTheApplicationsOrdinaryWindowUnderTheCaretIsCaptured) {
  screen.shown = {window(1, 99, frame, "another app"), window(2, 42, frame, "panel", 1),
                  window(3, 42, QRectF(100, 100, 80, 400), "narrow"), window(4, 42, QRectF(1000, 0, 200, 200)),
                  window(5, 0, frame, "no pid"), window(6, 42, frame, "main")};
  screen.text[6] = {observed("Above the caret", {150, 190, 200, 20})};
  EXPECT_EQ(fieldText(std::nullopt, up(caret), {}), QStringLiteral("Above the caret"));
  EXPECT_EQ(screen.captured, std::vector<quint64>{6});

  // The frame counts 4 points wider on every side.
  struct Case {
    double caretX;
    bool hit;
  };
  for (const Case c : {Case{97, true}, Case{94, false}, Case{702, true}, Case{703, false}}) {
    screen.captured.clear();
    fieldText(std::nullopt, up(QRectF(c.caretX, 300, 2, 20)), {});
    EXPECT_EQ(screen.captured.size(), c.hit ? 1u : 0u) << c.caretX;
  }
  // A failed capture gives nothing; so do no screens (the anchor flips
  // off every window).
  screen.failing = {6};
  EXPECT_EQ(fieldText(std::nullopt, up(caret), {}), std::nullopt);
  screen.failing.clear();
  screen.screenHeight = 0;
  EXPECT_EQ(fieldText(std::nullopt, up(caret), {}), std::nullopt);
}

TEST_F(ScreenTextTest, windowFormTakesTheTitledElseTheLargestWindowAndStopsAtTheLimit) {
  const QRectF small(0, 0, 200, 200), large(300, 0, 600, 400);
  screen.shown = {window(1, 42, small, "Chat"), window(2, 42, large, "Other"), window(3, 42, large, "Third")};
  screen.text[1] = {observed("small window", {10, 10, 100, 16}, small)};
  screen.text[2] = {observed("de", {310, 40, 40, 16}, large), observed("x", {310, 60, 40, 16}, large),
                    observed("  abc  ", {310, 10, 40, 16}, large), observed("fghij", {310, 80, 40, 16}, large),
                    observed("never", {310, 100, 40, 16}, large)};
  EXPECT_EQ(windowText(QStringLiteral("Chat"), 8000), QStringLiteral("small window"));
  // No such title: the largest, the earlier of two equal ones.
  EXPECT_EQ(windowText(QStringLiteral("Gone"), 10), QStringLiteral("abc\nde\nfgh"));
  EXPECT_EQ(windowText({}, 10), QStringLiteral("abc\nde\nfgh"));
  EXPECT_EQ(screen.captured, (std::vector<quint64>{1, 2, 2}));
  EXPECT_EQ(screen.accurateFlags, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(windowText({}, 8000, 7), std::nullopt);
}

TEST_F(ScreenTextTest, screenTextReplacesShortAccessibilityTextOnlyWhenLongerAndAllowed) {
  // The tree gives "Hi there" around the field, and the field's own text
  // besides for the whole window.
  const QString windowText = QStringLiteral("Hi there\nThanks for the notes so far");
  const QString onScreen = QStringLiteral("Above the caret, the longer message the tree hides");
  screen.shown = {window(7, 42, frame, "Chat room")};
  screen.text[7] = {observed(onScreen, {150, 190, 200, 20})};
  ScreenContext got = readSettled(reader, snapshot());
  EXPECT_EQ(got.nearby, onScreen);
  EXPECT_EQ(got.source, ScreenContext::Source::screen);
  EXPECT_EQ(readWindow(reader, QStringLiteral("Chat room")), std::pair(onScreen, ScreenContext::Source::screen));

  struct Case {
    const char* name;
    std::function<void()> set;
  };
  const Case notTaken[] = {
      {"not longer than the accessibility text", [&] { screen.text[7] = {observed("Hi there", {150, 190, 200, 20})}; }},
      {"switched off", [&] { setDefault(ContextReader::screenContextKey(), false); }},
      {"no consent", [&] { removeDefault(ContextReader::screenConsentKey()); }},
  };
  for (const Case& c : notTaken) {
    ContextReader fresh{ax, clock, &screen};
    screen.text[7] = {observed(onScreen, {150, 190, 200, 20})};
    setDefault(ContextReader::screenContextKey(), true);
    setDefault(ContextReader::screenConsentKey(), true);
    c.set();
    EXPECT_EQ(readSettled(fresh, snapshot()).nearby, "Hi there") << c.name;
    EXPECT_EQ(readWindow(fresh, {}), std::pair(windowText, ScreenContext::Source::accessibility)) << c.name;
  }
  // A setting that is no Bool counts as on.
  setDefault(ContextReader::screenConsentKey(), true);
  setDefault(ContextReader::screenContextKey(), QStringLiteral("yes"));
  EXPECT_TRUE(reader.screenTextAllowed());

  // Enough accessibility text: no picture is taken.
  auto label = win->addChild(SimElement::make(QString(role::label)));
  label->value = QString(200, u'w');
  screen.captured.clear();
  ContextReader fresh{ax, clock, &screen};
  EXPECT_EQ(readSettled(fresh, snapshot()).source, ScreenContext::Source::accessibility);
  readWindow(fresh, {});
  EXPECT_TRUE(screen.captured.empty());
}

TEST_F(ScreenTextTest, readsAreCachedTenSecondsFromTheScreenFourOtherwise) {
  screen.shown = {window(7, 42, frame, "Chat room")};
  screen.text[7] = {observed("Above the caret", {150, 190, 200, 20})};
  ASSERT_EQ(readSettled(reader, snapshot()).source, ScreenContext::Source::screen);
  screen.text[7] = {observed("Something new on screen", {150, 190, 200, 20})};
  clock.advance(9999ms);
  ScreenContext got = reader.read(snapshot());
  EXPECT_TRUE(got.cached);
  EXPECT_EQ(got.nearby, "Above the caret");
  EXPECT_EQ(got.summary(), "context via Screenshot + OCR, 15 chars, 0 ms (cached)");
  clock.advance(1ms);
  got = readSettled(reader, snapshot());
  EXPECT_FALSE(got.cached);
  EXPECT_EQ(got.nearby, "Something new on screen");

  // Accessibility text: 4 s.
  setDefault(ContextReader::screenContextKey(), false);
  ContextReader plain{ax, clock, &screen};
  EXPECT_EQ(plain.read(snapshot()).source, ScreenContext::Source::accessibility);
  clock.advance(3999ms);
  EXPECT_TRUE(plain.read(snapshot()).cached);
  clock.advance(1ms);
  EXPECT_FALSE(plain.read(snapshot()).cached);

  // An empty read is reused like any other; the key is pid and title.
  win->removeChildren();
  win->addChild(field);
  ContextReader empty{ax, clock, &screen};
  EXPECT_EQ(empty.read(snapshot()).source, ScreenContext::Source::none);
  auto label = win->addChild(SimElement::make(QString(role::label)));
  label->value = QStringLiteral("arrived later");
  clock.advance(3s);
  got = empty.read(snapshot());
  EXPECT_TRUE(got.cached);
  EXPECT_EQ(got.nearby, "");
  win->nameText = QStringLiteral("Another room");
  got = empty.read(snapshot());
  EXPECT_FALSE(got.cached);
  EXPECT_EQ(got.windowTitle, "Another room");
  EXPECT_EQ(got.nearby, "arrived later");
}

// Recognition that waits, off the main thread, until the test lets it end.
class HeldRecognition : public SimScreenCapture {
 public:
  std::vector<TextObservation> recognise(const WindowImage& image, bool accurate) override {
    threads.push_back(std::this_thread::get_id());
    if (!isMainThread()) released.wait();
    return SimScreenCapture::recognise(image, accurate);
  }
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::vector<std::thread::id> threads;
};

// A field read never waits for the picture: it goes on with the tree's text
// and starts no second reading while one is under way; the next read after
// the picture is in takes its text.
TEST_F(ScreenTextTest, picturesAreReadOffTheMainThreadAndAReadGoesOnWithoutThem) {
  HeldRecognition held;
  held.screenHeight = screenHeight;
  held.shown = {window(7, 42, frame, "Chat room")};
  held.text[7] = {observed("Above the caret, a longer message", {150, 190, 200, 20})};
  ContextReader slow{ax, clock, &held};
  for (int i = 0; i < 2; ++i) {
    const ScreenContext got = slow.read(snapshot());
    EXPECT_EQ(got.nearby, "Hi there");
    EXPECT_EQ(got.source, ScreenContext::Source::accessibility);
    EXPECT_FALSE(got.cached);
  }
  EXPECT_EQ(held.captured, std::vector<quint64>{7});
  held.release.set_value();
  slow.settleScreenText();
  const ScreenContext got = slow.read(snapshot());
  EXPECT_EQ(got.nearby, "Above the caret, a longer message");
  EXPECT_EQ(got.source, ScreenContext::Source::screen);
  ASSERT_EQ(held.threads.size(), 1u);
  EXPECT_NE(held.threads[0], std::this_thread::get_id());
}

}  // namespace
}  // namespace quen
