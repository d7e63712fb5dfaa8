#pragma once
// Wrapped text for the drawn pictures: one paragraph of coloured runs laid
// out at a width, measured or painted. Main thread only.

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>

class QPainter;

namespace quen {

struct TextRun {
  QString text;
  QColor color;
};

// The height of the paragraph at `width`; one line's height when empty.
qreal paragraphHeight(const QList<TextRun>& runs, const QFont& font, qreal width);
// Paints it with its top-left corner at (x, y); returns its height.
qreal paintParagraph(QPainter& painter, const QList<TextRun>& runs, const QFont& font, qreal x, qreal y, qreal width);

// One line of text, and its width.
qreal textWidth(const QString& text, const QFont& font);
void paintLine(QPainter& painter, const QString& text, const QFont& font, const QColor& color, QPointF topLeft);

// The system's serif face at `size` points.
QFont serifFont(qreal size);

}  // namespace quen
