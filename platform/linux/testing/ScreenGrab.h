#pragma once
// A picture of the whole X screen named by DISPLAY, for desktop tests to
// save for a person to look at.

#include <QImage>

namespace quen {

// The root window's pixels; a null image without a display.
QImage grabScreen();

}  // namespace quen
