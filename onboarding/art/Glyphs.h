#pragma once
// The small symbols of the drawn pictures, painted by hand: each fits the
// box it is given, in one colour. Main thread only.

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace quen::glyph {

void checkmark(QPainter& p, const QRectF& box, const QColor& color, qreal weight = 1.8);
void arrowUp(QPainter& p, const QRectF& box, const QColor& color, qreal weight = 1.8);
void chevronLeft(QPainter& p, const QRectF& box, const QColor& color, qreal weight = 1.5);
// A raised open hand, filled.
void raisedHand(QPainter& p, const QRectF& box, const QColor& color);
// Wireless signal: a dot under three arcs.
void wireless(QPainter& p, const QRectF& box, const QColor& color);
// A battery three quarters full.
void battery(QPainter& p, const QRectF& box, const QColor& color);
// The desktop's menu at the left of a top bar: a grid of nine dots.
void desktopMenu(QPainter& p, const QRectF& box, const QColor& color);
// The pointer arrow with its tip at the box's top-left corner: black with
// a white outline and a soft shadow.
void pointerArrow(QPainter& p, const QRectF& box);

// The icon tile of a mock application: "mail" (an envelope), "slack" (a
// team chat bubble with a channel sign) or "chat" (an assistant's spark),
// as a rounded tile filling `box`. Our own drawings; any other name
// gives a plain grey tile.
void appTile(QPainter& p, const QRectF& box, const QString& app);

}  // namespace quen::glyph
