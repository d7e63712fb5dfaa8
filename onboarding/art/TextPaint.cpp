#include "onboarding/art/TextPaint.h"

#include "settings/styles/Palette.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

namespace quen {
namespace {

// Lays the runs out at `width`; returns the height.
qreal layOut(QTextLayout& layout, const QList<TextRun>& runs, const QFont& font, qreal width) {
  QString text;
  QList<QTextLayout::FormatRange> formats;
  for (const TextRun& run : runs) {
    QTextLayout::FormatRange range;
    range.start = static_cast<int>(text.size());
    range.length = static_cast<int>(run.text.size());
    range.format.setForeground(run.color);
    formats << range;
    text += run.text;
  }
  layout.setText(text);
  layout.setFont(font);
  layout.setFormats(formats);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  qreal y = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout.endLayout();
  return std::max(y, QFontMetricsF(font).height());
}

}  // namespace

qreal paragraphHeight(const QList<TextRun>& runs, const QFont& font, qreal width) {
  QTextLayout layout;
  return layOut(layout, runs, font, width);
}

qreal paintParagraph(QPainter& p, const QList<TextRun>& runs, const QFont& font, qreal x, qreal y, qreal width) {
  QTextLayout layout;
  const qreal h = layOut(layout, runs, font, width);
  layout.draw(&p, QPointF(x, y));
  return h;
}

qreal textWidth(const QString& text, const QFont& font) { return QFontMetricsF(font).horizontalAdvance(text); }

void paintLine(QPainter& p, const QString& text, const QFont& font, const QColor& color, QPointF topLeft) {
  const QFontMetricsF fm(font);
  p.save();
  p.setFont(font);
  p.setPen(color);
  p.drawText(QPointF(topLeft.x(), topLeft.y() + fm.ascent()), text);
  p.restore();
}

QFont serifFont(qreal size) {
  QFont font = uiFont(size);
  font.setFamilies({QStringLiteral("serif")});
  font.setStyleHint(QFont::Serif);
  return font;
}

}  // namespace quen
