// Text read from pictures of a real window in a private X session, under
// an EWMH window manager, with and without a compositing manager.
#include "context/ContextReader.h"
#include "platform/linux/X11ScreenCapture.h"
#include "platform/linux/testing/DesktopTest.h"
#include "records/UserDefaults.h"

#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

namespace quen {
namespace {

// Programs start slowly on a loaded machine.
constexpr std::chrono::seconds slow{60};

const QStringList notes{QStringLiteral("Lunch moved to Thursday"), QStringLiteral("Bring the quarterly figures"),
                        QStringLiteral("Meet Priya at noon")};

Element findNamed(const Element& e, const QString& name, int depth = 0) {
  if (!e || depth > 12) return nullptr;
  if (e->name() == name) return e;
  for (const Element& child : e->children(100))
    if (Element hit = findNamed(child, name, depth + 1)) return hit;
  return nullptr;
}

void save(const WindowImage& image, const QString& name) {
  QImage picture(reinterpret_cast<const uchar*>(image.pixels.constData()), image.width, image.height,
                 image.bytesPerLine, QImage::Format_RGB32);
  EXPECT_TRUE(picture.save(name)) << name.toStdString();
}

bool uniform(const WindowImage& image) {
  const auto* pixels = reinterpret_cast<const quint32*>(image.pixels.constData());
  const qsizetype n = image.pixels.size() / 4;
  return std::all_of(pixels, pixels + n, [&](quint32 p) { return p == pixels[0]; });
}

class ScreenTextDesktopTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    ASSERT_TRUE(capture.isConnected());
    ASSERT_GT(session->launch({QStringLiteral("openbox"), QStringLiteral("--sm-disable")}), 0);
    ASSERT_TRUE(DesktopSession::waitFor([&] { return capture.windowManagerListsWindows(); }))
        << "openbox keeps no client list";
    writeBoolDefault(ContextReader::screenConsentKey(), true);
  }

  // The tests' Qt program with the notes, and its window as listed.
  qint32 launchNotes(const QStringList& extra = {}) {
    QStringList argv{QStringLiteral(QUEN_TEST_FIELDS_APP)};
    for (const QString& note : notes) argv << QStringLiteral("--note=") + note;
    const qint32 pid = launchFocused(argv + extra, role::text, {}, slow);
    if (!pid) return 0;
    EXPECT_TRUE(
        DesktopSession::waitFor([&] { return !screentext::candidates(capture.windows(), pid).empty(); }, slow));
    return pid;
  }

  CapturableWindow windowOf(qint32 pid) {
    const auto found = screentext::candidates(capture.windows(), pid);
    return found.empty() ? CapturableWindow{} : found.front();
  }

  // Each note is read, and its line lies on the label that shows it.
  void expectNotesWhereTheLabelsAre(qint32 pid, const CapturableWindow& window,
                                    const std::vector<TextObservation>& seen) {
    const Element top = ax->application(pid);
    ASSERT_TRUE(top);
    for (const QString& note : notes) {
      const auto it = std::find_if(seen.begin(), seen.end(), [&](const auto& o) { return o.text == note; });
      ASSERT_NE(it, seen.end()) << "not read: " << note.toStdString();
      const QRectF line = screentext::lineRect(it->box, window.frame);
      const Element label = findNamed(top, note);
      ASSERT_TRUE(label && label->extents()) << note.toStdString();
      const QRectF shown = screentext::flipped(*label->extents(), capture.firstScreenHeight());
      EXPECT_TRUE(shown.adjusted(-2, -2, 2, 2).contains(line))
          << note.toStdString() << ": line at " << line.x() << "," << line.y() << " " << line.width() << "x"
          << line.height() << ", label at " << shown.x() << "," << shown.y() << " " << shown.width() << "x"
          << shown.height();
      EXPECT_GT(line.height(), 10);  // 22-pixel text
      EXPECT_GT(line.width(), shown.width() / 3);
    }
  }

  X11ScreenCapture capture;
};

TEST_F(ScreenTextDesktopTest, theWindowsOwnPictureIsReadAndItsLinesLandOnItsLabels) {
  const qint32 pid = launchNotes();
  ASSERT_GT(pid, 0);
  const CapturableWindow window = windowOf(pid);
  EXPECT_EQ(window.title, "Quen Fields");
  EXPECT_EQ(window.layer, 0);
  // The window manager's frame puts the client below its title bar.
  EXPECT_GT(window.frame.y(), 0);

  const std::optional<WindowImage> image = capture.capture(window);
  ASSERT_TRUE(image);
  EXPECT_FALSE(capture.lastCaptureComposited());
  EXPECT_EQ(image->width, int(window.frame.width()));
  EXPECT_EQ(image->height, int(window.frame.height()));
  save(*image, QStringLiteral("screen-text-window.png"));

  for (bool accurate : {false, true}) {
    QElapsedTimer timer;
    timer.start();
    capture.recognise(*image, accurate);  // the first reading loads the model
    const qint64 first = timer.restart();
    const std::vector<TextObservation> seen = capture.recognise(*image, accurate);
    std::cout << (accurate ? "accurate" : "fast") << " recognition of " << image->width << "x" << image->height
              << ": " << timer.elapsed() << " ms (" << first << " ms with loading), " << seen.size() << " lines\n";
    for (const auto& o : seen) std::cout << "  " << o.text.toStdString() << "\n";
    expectNotesWhereTheLabelsAre(pid, window, seen);
  }

  ContextReader reader(*ax, Clock::system(), &capture);
  auto windowText = [&](qint32 of, const QString& title) {
    std::optional<QString> out;
    reader.windowScreenText(of, title, 8000, [&](std::optional<QString> text) { out = std::move(text); });
    reader.settleScreenText();
    return out;
  };
  const std::optional<QString> whole = windowText(pid, QStringLiteral("Quen Fields"));
  ASSERT_TRUE(whole);
  EXPECT_TRUE(whole->startsWith(notes.join(u'\n'))) << whole->toStdString();

  // Around the line edit: the notes above it, the nearest last.
  const Element field = ax->focusedElement(pid).element;
  ASSERT_TRUE(field && field->extents());
  // The first read starts reading the picture and goes on without it.
  EXPECT_EQ(reader.fieldScreenText(pid, field->extents(), std::nullopt, {}), std::nullopt);
  reader.settleScreenText();
  const std::optional<QString> near = reader.fieldScreenText(pid, field->extents(), std::nullopt, {});
  ASSERT_TRUE(near);
  for (const QString& note : notes) EXPECT_TRUE(near->contains(note)) << near->toStdString();
  EXPECT_LT(near->indexOf(notes[0]), near->indexOf(notes[2]));

  // Windows of other processes are never taken for it.
  EXPECT_EQ(windowText(pid + 100000, {}), std::nullopt);
}

TEST_F(ScreenTextDesktopTest, aCoveredWindowIsReadThroughTheCompositingManager) {
  const qint32 pid = launchNotes();
  ASSERT_GT(pid, 0);
  // Another window over the notes.
  QStringList cover{QStringLiteral(QUEN_TEST_FIELDS_APP), QStringLiteral("--note=Covering window")};
  const qint32 coverPid = launchFocused(cover, role::text, {}, slow);
  ASSERT_GT(coverPid, 0);
  ASSERT_TRUE(DesktopSession::waitFor([&] { return !screentext::candidates(capture.windows(), coverPid).empty(); }));
  const CapturableWindow window = windowOf(pid);
  const CapturableWindow over = windowOf(coverPid);
  ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                              {QStringLiteral("windowmove"), QString::number(over.window),
                               QString::number(window.frame.x()), QString::number(window.frame.y())}),
            0);
  ASSERT_TRUE(DesktopSession::waitFor([&] { return windowOf(coverPid).frame.intersects(window.frame); }));
  ASSERT_EQ(capture.windows().front().window, over.window);  // front first

  const qint32 manager = session->launch({QStringLiteral("xcompmgr")});
  ASSERT_GT(manager, 0);
  // A window newly redirected to the manager paints its pixmap afresh.
  std::optional<WindowImage> image;
  ASSERT_TRUE(DesktopSession::waitFor([&] {
    image = capture.capture(windowOf(pid));
    return image && capture.lastCaptureComposited() && !uniform(*image);
  }, slow));
  save(*image, QStringLiteral("screen-text-covered-window.png"));
  const std::vector<TextObservation> seen = capture.recognise(*image, true);
  expectNotesWhereTheLabelsAre(pid, windowOf(pid), seen);
  for (const auto& o : seen) EXPECT_FALSE(o.text.contains(QStringLiteral("Covering"))) << o.text.toStdString();
}

}  // namespace
}  // namespace quen
