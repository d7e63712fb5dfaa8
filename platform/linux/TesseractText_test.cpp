#include "platform/linux/TesseractText.h"

#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QStringList>

#include <gtest/gtest.h>

namespace quen {
namespace {

const QStringList lines{
    "Thanks for the update, we will send the figures tomorrow.",
    "Could we move the review to Thursday afternoon instead?",
    "The draft is in the shared folder under Reports.",
};

// A window-sized picture of the lines in a 12-pixel sans-serif font, which
// the fast reader misreads at its size.
WindowImage smallTextPicture() {
  QImage image(1280, 800, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(12);
  painter.setFont(font);
  painter.setPen(Qt::black);
  for (int i = 0; i < lines.size(); ++i) painter.drawText(40, 60 + 28 * i, lines[i]);
  painter.end();
  WindowImage out;
  out.width = image.width();
  out.height = image.height();
  out.bytesPerLine = int(image.bytesPerLine());
  out.pixels = QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
  return out;
}

int threadCount() { return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); }

// Small text is read from a picture scaled up, on the calling thread alone
// (no OpenMP team is started).
TEST(TesseractText, SmallTextIsReadWholeOnTheCallingThread) {
  const WindowImage picture = smallTextPicture();
  TesseractText reader;
  const int threads = threadCount();
  QStringList seen;
  for (const TextObservation& o : reader.recognise(picture, false)) seen << o.text;
  EXPECT_EQ(threadCount(), threads);
  EXPECT_EQ(seen, lines) << seen.join(u'\n').toStdString();
}

// A reading that runs past its time limit gives up with no lines.
TEST(TesseractText, AReadingPastItsTimeLimitGivesNothing) {
  const WindowImage picture = smallTextPicture();
  TesseractText hurried(std::chrono::milliseconds(1));
  EXPECT_TRUE(hurried.recognise(picture, false).empty());
  EXPECT_TRUE(hurried.recognise(picture, true).empty());
}

}  // namespace
}  // namespace quen
