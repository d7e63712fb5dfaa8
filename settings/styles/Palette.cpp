#include "settings/styles/Palette.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>

namespace quen {

namespace Palette {
QColor ink() { return QColor(10, 10, 10); }
QColor paper() { return QColor(255, 255, 255); }
QColor muted() { return QColor(115, 115, 115); }
QColor hairline() { return QColor(229, 229, 229); }
QColor sky() { return QColor(215, 234, 246); }
QColor alert() { return QColor(185, 28, 28); }
QColor frost() { return QColor(255, 255, 255, qRound(0.9 * 255)); }
QColor cardShadow() { return QColor(15, 23, 42, qRound(0.08 * 255)); }
}  // namespace Palette

QFont uiFont(qreal size, QFont::Weight weight) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  // Qt's points are 1/72 inch; ours are pixels at the screen's logical DPI.
  qreal dpi = 96;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) dpi = screen->logicalDotsPerInchY();
  font.setPointSizeF(size * 72.0 / dpi);
  font.setWeight(weight);
  return font;
}

}  // namespace quen
