#pragma once
// Text read from a picture of a window, for windows whose accessibility
// tree holds little: the lines and their geometry, the orders they are put
// in, and the cache of recent reads of a window.

#include "platform/ScreenCapture.h"

#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

namespace quen {

// A recognised line in screen points, origin at the top left, y down.
struct RecognisedLine {
  QString text;
  QRectF rect;
  friend bool operator==(const RecognisedLine&, const RecognisedLine&) = default;
};

namespace screentext {

// Line `a` reads before line `b`: its top is higher by more than 4 points,
// or the tops are within 4 points and its left edge is further left.
bool readsBefore(const QRectF& a, const QRectF& b);
// Stable insertion sort by `readsBefore`. The rule is not a strict weak
// order (tops 3 points apart chain across lines), so each line is moved
// back past the lines it reads before, and no further.
void sortReadingOrder(std::vector<RecognisedLine>& lines);
// A normalised bottom-left box in a window's picture, in screen points.
QRectF lineRect(const QRectF& box, const QRectF& frame);
// Distance of a line from the caret: lines above count 0.7 per point, lines
// below 1.3, plus a tenth of the left-edge offset.
double distanceScore(const QRectF& line, const QRectF& anchor);
// The application's windows worth a picture: same pid, layer 0, wider than
// 80 points, in the order given.
std::vector<CapturableWindow> candidates(const std::vector<CapturableWindow>& windows, qint32 pid);
// A bottom-left-origin rectangle in top-left coordinates for a first screen
// `height` points high (and back: the flip is its own inverse).
QRectF flipped(const QRectF& r, double height);
// Trims spaces and tabs only.
QString trimBlanks(const QString& text);

}  // namespace screentext

}  // namespace quen
