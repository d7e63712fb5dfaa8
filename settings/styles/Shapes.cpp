#include "settings/styles/Shapes.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quen {
namespace {

// How far along each side a continuous corner reaches, per unit of radius,
// and where its control points sit, per unit of that reach from the corner.
constexpr qreal cornerReach = 1.28;
constexpr qreal controlAt = 0.36;

// One pass of a horizontal box blur of half-width `r` over an 8-bit plane.
void boxBlurRows(std::vector<int>& plane, int w, int h, int r) {
  std::vector<int> row(w);
  const int width = 2 * r + 1;
  for (int y = 0; y < h; ++y) {
    int* line = plane.data() + static_cast<size_t>(y) * w;
    int sum = 0;
    for (int x = -r; x <= r; ++x) sum += (x >= 0 && x < w) ? line[x] : 0;
    for (int x = 0; x < w; ++x) {
      row[x] = sum / width;
      const int out = x - r, in = x + r + 1;
      if (out >= 0) sum -= line[out];
      if (in < w) sum += line[in];
    }
    std::copy(row.begin(), row.end(), line);
  }
}

void transpose(std::vector<int>& plane, int& w, int& h) {
  std::vector<int> t(plane.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) t[static_cast<size_t>(x) * h + y] = plane[static_cast<size_t>(y) * w + x];
  plane.swap(t);
  std::swap(w, h);
}

}  // namespace

QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius) {
  QPainterPath path;
  const qreal half = std::min(rect.width(), rect.height()) / 2;
  radius = std::clamp(radius, qreal(0), half);
  if (radius <= 0) {
    path.addRect(rect);
    return path;
  }
  const qreal k = std::min(radius * cornerReach, half);
  if (k >= half && radius >= half * 0.99) {
    path.addRoundedRect(rect, radius, radius);  // a capsule: exact half circles
    return path;
  }
  const qreal c = k * controlAt;
  const qreal l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();
  path.moveTo(l + k, t);
  path.lineTo(r - k, t);
  path.cubicTo(r - c, t, r, t + c, r, t + k);
  path.lineTo(r, b - k);
  path.cubicTo(r, b - c, r - c, b, r - k, b);
  path.lineTo(l + k, b);
  path.cubicTo(l + c, b, l, b - c, l, b - k);
  path.lineTo(l, t + k);
  path.cubicTo(l, t + c, l + c, t, l + k, t);
  path.closeSubpath();
  return path;
}

QPainterPath capsule(const QRectF& rect) {
  QPainterPath path;
  const qreal r = std::min(rect.width(), rect.height()) / 2;
  path.addRoundedRect(rect, r, r);
  return path;
}

void paintShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, qreal radius,
                 QPointF offset) {
  if (color.alpha() == 0 || shape.isEmpty()) return;
  const int blur = std::max(0, static_cast<int>(std::ceil(radius / 2)));
  const int margin = 3 * blur + 2;
  const QRectF bounds = shape.boundingRect();
  int w = static_cast<int>(std::ceil(bounds.width())) + 2 * margin;
  int h = static_cast<int>(std::ceil(bounds.height())) + 2 * margin;
  QImage mask(w, h, QImage::Format_Alpha8);
  mask.fill(0);
  {
    QPainter p(&mask);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(margin - bounds.left(), margin - bounds.top());
    p.fillPath(shape, Qt::black);
  }
  std::vector<int> plane(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    const uchar* line = mask.constScanLine(y);
    for (int x = 0; x < w; ++x) plane[static_cast<size_t>(y) * w + x] = line[x];
  }
  if (blur > 0) {
    // Three box passes each way approximate a Gaussian.
    for (int pass = 0; pass < 3; ++pass) boxBlurRows(plane, w, h, blur);
    transpose(plane, w, h);
    for (int pass = 0; pass < 3; ++pass) boxBlurRows(plane, w, h, blur);
    transpose(plane, w, h);
  }
  QImage shadow(w, h, QImage::Format_ARGB32_Premultiplied);
  const QRgb base = color.rgba();
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(shadow.scanLine(y));
    for (int x = 0; x < w; ++x) {
      const int a = plane[static_cast<size_t>(y) * w + x] * qAlpha(base) / 255;
      line[x] = qPremultiply(qRgba(qRed(base), qGreen(base), qBlue(base), a));
    }
  }
  painter.drawImage(QPointF(bounds.left() - margin + offset.x(), bounds.top() - margin + offset.y()), shadow);
}

}  // namespace quen
