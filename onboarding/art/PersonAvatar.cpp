#include "onboarding/art/PersonAvatar.h"

#include "settings/styles/Shapes.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quen {
namespace {

constexpr int photoWidth = 120;
constexpr int photoHeight = 150;

struct Look {
  QColor backdrop, skin, hair, shirt;
  bool longHair;
};

QImage paintPortrait(const Look& look) {
  QImage image(photoWidth, photoHeight, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, photoHeight);
  sky.setColorAt(0, look.backdrop.lighter(118));
  sky.setColorAt(1, look.backdrop);
  p.fillRect(image.rect(), sky);
  p.setPen(Qt::NoPen);
  const QPointF head(photoWidth / 2.0, photoHeight * 0.46);
  if (look.longHair) {
    p.setBrush(look.hair);
    p.drawRoundedRect(QRectF(head.x() - 30, head.y() - 30, 60, 76), 28, 28);
  }
  // Shoulders, neck, face, hair on top.
  p.setBrush(look.shirt);
  p.drawEllipse(QRectF(head.x() - 52, photoHeight * 0.74, 104, 90));
  p.setBrush(look.skin.darker(108));
  p.drawRoundedRect(QRectF(head.x() - 10, head.y() + 16, 20, 26), 8, 8);
  p.setBrush(look.skin);
  p.drawEllipse(head, 24, 29);
  p.setBrush(look.hair);
  QPainterPath cap;
  cap.moveTo(head.x() - 25, head.y() - 2);
  cap.cubicTo(head.x() - 28, head.y() - 40, head.x() + 28, head.y() - 40, head.x() + 25, head.y() - 2);
  cap.cubicTo(head.x() + 18, head.y() - 18, head.x() - 8, head.y() - 22, head.x() - 25, head.y() - 2);
  p.drawPath(cap);
  return image;
}

const QHash<QString, Look>& looks() {
  static const QHash<QString, Look> table{
      {"PersonSam", {QColor(178, 205, 226), QColor(224, 178, 142), QColor(74, 52, 38), QColor(62, 92, 138), false}},
      {"PersonJordan", {QColor(214, 196, 170), QColor(150, 104, 74), QColor(32, 26, 22), QColor(196, 98, 64), false}},
      {"PersonMaya", {QColor(206, 186, 220), QColor(236, 196, 164), QColor(120, 66, 40), QColor(80, 140, 120), true}},
      {"PersonAlex", {QColor(190, 214, 196), QColor(242, 206, 178), QColor(200, 160, 96), QColor(60, 60, 72), false}},
      {"PersonPriya", {QColor(232, 200, 178), QColor(176, 124, 90), QColor(28, 22, 22), QColor(150, 60, 90), true}},
      {"PersonClara", {QColor(200, 214, 232), QColor(238, 200, 170), QColor(96, 60, 36), QColor(170, 120, 80), true}},
      {"PersonOwen", {QColor(222, 214, 196), QColor(210, 162, 124), QColor(54, 40, 30), QColor(70, 110, 96), false}},
  };
  return table;
}

}  // namespace

PersonAvatar::PersonAvatar(Person person, qreal size, bool square, QWidget* parent)
    : QWidget(parent), person_(std::move(person)), size_(size), square_(square) {
  const int side = static_cast<int>(std::ceil(size_));
  setFixedSize(side, side);
  setAccessibleName(person_.name);
}

QSize PersonAvatar::sizeHint() const {
  const int side = static_cast<int>(std::ceil(size_));
  return {side, side};
}

QImage PersonAvatar::photo(const QString& name) {
  static QHash<QString, QImage> painted;
  auto it = painted.find(name);
  if (it == painted.end()) {
    const auto look = looks().find(name);
    it = painted.insert(name, look != looks().end() ? paintPortrait(*look)
                                                    : paintPortrait({Qt::lightGray, Qt::gray, Qt::darkGray, Qt::gray, false}));
  }
  return *it;
}

void PersonAvatar::paint(QPainter& p, const QRectF& box, const Person& person, bool square) {
  paintPhoto(p, box, photo(person.photo), cornerRadius(box.width(), square));
}

void PersonAvatar::paintPhoto(QPainter& p, const QRectF& box, const QImage& image, qreal radius) {
  // Scale to fill: the shorter side meets the box, the longer one overflows
  // evenly on both ends and is clipped.
  const qreal scale = std::max(box.width() / image.width(), box.height() / image.height());
  const QSizeF drawn(image.width() * scale, image.height() * scale);
  const QRectF target(box.center().x() - drawn.width() / 2, box.center().y() - drawn.height() / 2, drawn.width(),
                      drawn.height());
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.setClipPath(continuousRoundedRect(box, radius), Qt::IntersectClip);
  p.drawImage(target, image);
  p.restore();
}

void PersonAvatar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paint(p, QRectF(0, 0, size_, size_), person_, square_);
}

}  // namespace quen
