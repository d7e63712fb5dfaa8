#include "onboarding/FoundersNote.h"

#include "settings/styles/testing/Pictures.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace quen {
namespace {

// The topmost row of column `x` that is mostly covered, in picture pixels.
int topEdge(const QImage& picture, int x) {
  for (int y = 0; y < picture.height(); ++y)
    if (qAlpha(picture.pixel(x, y)) > 128) return y;
  return -1;
}

TEST(FoundersNoteTest, SignsWithTheFoundersNamesAsOneElement) {
  FoundersNote note;
  EXPECT_EQ(FoundersNote::signature(), "Clara & Owen, Co-Founders");
  EXPECT_EQ(FoundersNote::lines(), (QStringList{"Clara & Owen, Co-Founders", "We're glad you're here.",
                                                "Share feedback anytime from the App settings."}));
  EXPECT_EQ(note.accessibleName(),
            "Clara & Owen, Co-Founders. We're glad you're here. Share feedback anytime from the App settings.");
  // Drawn, not assembled: nothing inside it is read out on its own.
  EXPECT_TRUE(note.findChildren<QWidget*>().isEmpty());
  for (const PersonAvatar::Person& founder : FoundersNote::founders())
    EXPECT_NE(PersonAvatar::photo(founder.photo), PersonAvatar::photo("no such photo")) << founder.photo.toStdString();
}

TEST(FoundersNoteTest, PortraitsAreGreyAndTurnedApart) {
  FoundersNote note;
  const QRectF first = note.photoFrame(0);
  const QRectF second = note.photoFrame(1);
  EXPECT_EQ(first.size(), QSizeF(36, 36));
  EXPECT_EQ(second.left() - first.right(), 2);
  EXPECT_EQ(first.center().y(), note.height() / 2.0);

  const QImage picture = renderWidget(note);  // at twice the size
  savePicture(picture, "onboarding-founders-note");
  const qreal scale = picture.width() / qreal(note.width());
  const auto at = [scale](qreal v) { return static_cast<int>(v * scale); };
  struct Case {
    QRectF frame;
    bool anticlockwise;
  };
  for (const Case& c : {Case{first, true}, Case{second, false}}) {
    // The face in the middle of a coloured photo shows in grey.
    const QColor middle = picture.pixelColor(at(c.frame.center().x()), at(c.frame.center().y()));
    EXPECT_EQ(middle.alpha(), 255);
    EXPECT_NEAR(middle.red(), middle.green(), 2);
    EXPECT_NEAR(middle.green(), middle.blue(), 2);
    // Turned by 6 degrees: along its straight part, 12 points apart, the
    // top edge rises or falls 12 × tan 6° = 1.26 points; it rises to the
    // right when turned anticlockwise.
    const int left = topEdge(picture, at(c.frame.center().x() - 6));
    const int right = topEdge(picture, at(c.frame.center().x() + 6));
    const qreal rise = (left - right) / scale;
    EXPECT_NEAR(rise, c.anticlockwise ? 1.26 : -1.26, 0.5) << c.anticlockwise;
  }
}

}  // namespace
}  // namespace quen
