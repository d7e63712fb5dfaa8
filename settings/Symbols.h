#pragma once
// The small line glyphs the settings panels draw in place of the platform's
// symbol images, by the names the panels use: "calendar",
// "clock.arrow.circlepath", "doc.on.clipboard", "text.bubble", "trash" and
// "sparkle". An unknown name draws nothing. Main thread only.

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace quen {

// Whether `name` has a glyph.
bool hasSymbol(const QString& name);
// Draws the glyph centred in `box`, about as large as its shorter side.
void paintSymbol(QPainter& painter, const QString& name, const QRectF& box, const QColor& color);

}  // namespace quen
