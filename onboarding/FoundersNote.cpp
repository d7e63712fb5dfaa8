#include "onboarding/FoundersNote.h"

#include "settings/styles/Palette.h"
#include "settings/styles/Shapes.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTransform>

#include <cmath>

namespace quen {
namespace {

constexpr qreal rowSpacing = 10;
constexpr qreal trailingPadding = 6;

QFont lineFont(int line) { return line == 0 ? uiFont(13, QFont::DemiBold) : uiFont(11.5); }
QColor lineColor(int line) { return line == 0 ? Palette::ink() : Palette::muted(); }

}  // namespace

const std::array<PersonAvatar::Person, 2>& FoundersNote::founders() {
  static const std::array<PersonAvatar::Person, 2> people{
      PersonAvatar::Person{QStringLiteral("Clara"), QStringLiteral("PersonClara")},
      PersonAvatar::Person{QStringLiteral("Owen"), QStringLiteral("PersonOwen")},
  };
  return people;
}

QString FoundersNote::signature() {
  return founders()[0].name + QStringLiteral(" & ") + founders()[1].name + QStringLiteral(", Co-Founders");
}

QStringList FoundersNote::lines() {
  return {signature(), QStringLiteral("We're glad you're here."),
          QStringLiteral("Share feedback anytime from the App settings.")};
}

FoundersNote::FoundersNote(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("onboarding.founders"));
  for (size_t i = 0; i < photos_.size(); ++i)
    photos_[i] = PersonAvatar::photo(founders()[i].photo).convertToFormat(QImage::Format_Grayscale8);
  const QStringList text = lines();
  qreal textWidth = 0;
  qreal textHeight = 0;
  for (int i = 0; i < text.size(); ++i) {
    const QFontMetricsF metrics(lineFont(i));
    textWidth = std::max(textWidth, metrics.horizontalAdvance(text[i]));
    textHeight += metrics.height();
  }
  // The portraits' box reaches `overhang` past their frames; the spacing
  // after it is measured from the frames.
  textLeft_ = overhang + 2 * photoSize + photoGap + rowSpacing;
  size_ = QSize(static_cast<int>(std::ceil(textLeft_ + textWidth + trailingPadding)),
                static_cast<int>(std::ceil(std::max(photoSize + 2 * overhang, textHeight))));
  setFixedSize(size_);
  setAccessibleName(text[0] + QStringLiteral(". ") + text[1] + u' ' + text[2]);
}

QSize FoundersNote::sizeHint() const { return size_; }

QRectF FoundersNote::photoFrame(int index) const {
  return {overhang + index * (photoSize + photoGap), (size_.height() - photoSize) / 2, photoSize, photoSize};
}

void FoundersNote::paintPortrait(QPainter& p, int index) const {
  const QRectF frame = photoFrame(index);
  QTransform turn;
  turn.translate(frame.center().x(), frame.center().y());
  turn.rotate(index == 0 ? -tilt : tilt);
  const QRectF box(-photoSize / 2, -photoSize / 2, photoSize, photoSize);
  const QPainterPath shape = continuousRoundedRect(box, photoRadius);
  // The shadow falls from the outlined, turned portrait, straight down.
  const QPainterPath outlined = continuousRoundedRect(box.adjusted(-1, -1, 1, 1), photoRadius + 1);
  paintShadow(p, turn.map(outlined), QColor::fromRgbF(0, 0, 0, 0.1f), 3, QPointF(0, 1));
  p.save();
  p.setTransform(turn, true);
  PersonAvatar::paintPhoto(p, box, photos_[static_cast<size_t>(index)], photoRadius);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::white, 2));
  p.setBrush(Qt::NoBrush);
  p.drawPath(shape);
  p.restore();
}

void FoundersNote::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintPortrait(p, 1);
  paintPortrait(p, 0);  // the first lies on top
  const QStringList text = lines();
  qreal height = 0;
  for (int i = 0; i < text.size(); ++i) height += QFontMetricsF(lineFont(i)).height();
  qreal y = (size_.height() - height) / 2;
  for (int i = 0; i < text.size(); ++i) {
    const QFont font = lineFont(i);
    const qreal lineHeight = QFontMetricsF(font).height();
    p.setFont(font);
    p.setPen(lineColor(i));
    p.drawText(QRectF(textLeft_, y, width() - textLeft_, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, text[i]);
    y += lineHeight;
  }
}

}  // namespace quen
