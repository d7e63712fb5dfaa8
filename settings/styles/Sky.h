#pragma once
// The drawn sky behind the windows' cards and the onboarding: pale blue at
// the top fading to near white at the bottom, with an optional tint over it.

#include <QColor>
#include <QRectF>

class QPainter;

namespace quen {

// Fills `rect` with the sky; `tintTop`/`tintBottom` (clear by default) are
// laid over it as a second top-to-bottom gradient.
void paintSky(QPainter& painter, const QRectF& rect, QColor tintTop = Qt::transparent,
              QColor tintBottom = Qt::transparent);

}  // namespace quen
