#pragma once
// The colours every window shares, and the system font at a size in
// points (one point is one device-independent pixel, as on the screen the
// sizes were chosen for). Main thread only (fonts need the application).

#include <QColor>
#include <QFont>

namespace quen {

namespace Palette {
QColor ink();         // 10, 10, 10: primary text, filled buttons, the switch when on
QColor paper();       // white: surfaces, the switch knob
QColor muted();       // 115, 115, 115: secondary text, hints, placeholders
QColor hairline();    // 229, 229, 229: outlines, dividers, the switch when off
QColor sky();         // 215, 234, 246: light blue accent fills
QColor alert();       // 185, 28, 28: error text
QColor frost();       // white at 90 %: the fill of cards
QColor cardShadow();  // 15, 23, 42 at 8 %: the shadow of cards
}  // namespace Palette

// The system font at `size` points with the given weight.
QFont uiFont(qreal size, QFont::Weight weight = QFont::Normal);

}  // namespace quen
