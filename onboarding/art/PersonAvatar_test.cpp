#include "onboarding/art/PersonAvatar.h"

#include "settings/styles/testing/Pictures.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace quen {
namespace {

TEST(PersonAvatarTest, CornerRadiusFollowsSizeAndShape) {
  struct Case {
    qreal size;
    bool square;
    qreal radius;
  };
  for (const Case& c : {Case{30, true, 7.2}, Case{30, false, 15}, Case{28, true, 6.72}, Case{28, false, 14}}) {
    PersonAvatar avatar({"Sam Rivera", "PersonSam"}, c.size, c.square);
    EXPECT_NEAR(avatar.cornerRadius(), c.radius, 1e-9) << c.size << " " << c.square;
    EXPECT_EQ(avatar.sizeHint(), QSize(int(c.size), int(c.size)));
  }
}

TEST(PersonAvatarTest, ATallPhotoFillsTheBoxCroppedNotLetterboxed) {
  const QImage photo = PersonAvatar::photo("PersonPriya");
  ASSERT_GT(photo.height(), photo.width());
  PersonAvatar avatar({"Priya Nair", "PersonPriya"}, 30, true);
  EXPECT_EQ(avatar.accessibleName(), "Priya Nair");
  const QImage drawn = renderWidget(avatar);
  savePicture(drawn, "avatar-priya-square");
  // Pictures are drawn at twice the size. The left and right edges are
  // covered (a letterboxed photo would leave them clear); the corners are
  // cut by the rounded shape.
  EXPECT_EQ(qAlpha(drawn.pixel(0, 30)), 255);
  EXPECT_EQ(qAlpha(drawn.pixel(59, 30)), 255);
  EXPECT_EQ(qAlpha(drawn.pixel(0, 0)), 0);
  // Not stretched: the middle row matches the photo's middle row scaled by
  // width (30 / 120), so the backdrop at the edge is the photo's.
  const QColor edge = drawn.pixelColor(2, 30);
  const QColor photoEdge = photo.pixelColor(4, photo.height() / 2);
  EXPECT_NEAR(edge.red(), photoEdge.red(), 24);

  PersonAvatar round({"Sam Rivera", "PersonSam"}, 30, false);
  const QImage circle = renderWidget(round);
  savePicture(circle, "avatar-sam-circle");
  EXPECT_EQ(qAlpha(circle.pixel(30, 30)), 255);
  EXPECT_EQ(qAlpha(circle.pixel(6, 6)), 0);  // outside the circle
}

TEST(PersonAvatarTest, EveryPersonOfThePicturesHasAPhoto) {
  QImage sheet(5 * 64, 64, QImage::Format_ARGB32_Premultiplied);
  sheet.fill(Qt::white);
  QPainter p(&sheet);
  int x = 0;
  for (const char* name : {"PersonSam", "PersonJordan", "PersonMaya", "PersonAlex", "PersonPriya"}) {
    const QImage photo = PersonAvatar::photo(name);
    EXPECT_FALSE(photo.isNull()) << name;
    PersonAvatar::paint(p, QRectF(x + 4, 4, 56, 56), {name, name}, x % 128 == 0);
    x += 64;
  }
  p.end();
  savePicture(sheet, "avatar-people");
}

}  // namespace
}  // namespace quen
