#include "onboarding/art/SettingsIllustration.h"

#include "onboarding/art/Glyphs.h"
#include "onboarding/art/TextPaint.h"
#include "onboarding/art/Tints.h"
#include "settings/styles/AppMark.h"
#include "settings/styles/Palette.h"
#include "settings/styles/Shapes.h"

#include <QPainter>

namespace quen {
namespace {

using tint::black;
using tint::grey;
using tint::mix;

using namespace std::chrono_literals;

const Animation switchSpring = Animation::spring(0.35);
constexpr qreal windowBottomRoom = 34;
constexpr qreal sidebarWidth = 118;

// A capsule 24 × 14 with an 11-point knob; `on` from 0 to 1.
void paintSwitch(QPainter& p, QPointF at, qreal on) {
  const QRectF track(at, QSizeF(24, 14));
  p.fillPath(capsule(track), mix(black(0.12), SettingsIllustration::settingsBlue(), on));
  const qreal x = track.left() + 1.5 + (24 - 3 - 11) * on;
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(x, track.top() + 1.5, 11, 11));
}

void paintPlaceholderItem(QPainter& p, qreal x, qreal y) {
  p.fillPath(continuousRoundedRect(QRectF(x + 5, y + 1.5, 11, 11), 3), black(0.08));
  p.fillPath(continuousRoundedRect(QRectF(x + 5 + 11 + 5, y + 4, 52, 6), 3), black(0.06));
}

}  // namespace

QColor SettingsIllustration::settingsBlue() { return QColor(0, 122, 255); }

SettingsIllustration::SettingsIllustration(const QString& paneName, bool granted, ArtOptions options, QWidget* parent)
    : QWidget(parent),
      paneName_(paneName),
      granted_(granted),
      clock_(*options.clock),
      switchOn_(granted ? 1 : 0),
      bannerDone_(granted ? 1 : 0),
      ticker_(*this, [this] { return moving(); }) {
  updateLabel();
}

void SettingsIllustration::updateLabel() {
  setAccessibleName(QStringLiteral("Quenbrook's permissions, ") + paneName_ +
                    QStringLiteral(": press Enable to turn it on."));
}

void SettingsIllustration::setPaneName(const QString& name) {
  if (name == paneName_) return;
  paneName_ = name;
  updateLabel();
  update();
}

void SettingsIllustration::setGranted(bool granted) {
  if (granted == granted_) return;
  granted_ = granted;
  const Millis now = clock_.monotonic();
  switchOn_.set(granted ? 1 : 0, switchSpring, now);
  bannerDone_.set(granted ? 1 : 0, Animation::easeOut(200ms), now);
  ticker_.kick();
}

qreal SettingsIllustration::rowHighlight() const { return granted_ ? 0 : pulse_.value(clock_.monotonic()); }

QString SettingsIllustration::bannerText() const {
  return granted_ ? QStringLiteral("Done. Quenbrook is on.")
                  : QStringLiteral("Press Enable and Quenbrook turns its switch on.");
}

bool SettingsIllustration::moving() const {
  const Millis now = clock_.monotonic();
  // The pulse never rests while the row shows it.
  return (!granted_ && pulse_.running()) || switchOn_.moving(now) || bannerDone_.moving(now);
}

void SettingsIllustration::showEvent(QShowEvent*) {
  pulse_.start(clock_.monotonic());
  ticker_.kick();
}

// The pulse keeps its phase; nothing is drawn while off screen.
void SettingsIllustration::hideEvent(QHideEvent*) { ticker_.stop(); }

void SettingsIllustration::paintSidebar(QPainter& p, const QRectF& box) const {
  p.fillRect(box, grey(0.955));
  const qreal x = box.left() + 10, w = box.width() - 20;
  qreal y = box.top() + 10;
  // Our own window: the app's mark and name where a title would be.
  p.save();
  p.setClipPath(continuousRoundedRect(QRectF(x, y - 1, 10, 10), 2.5));
  paintAppMark(p, QRectF(x, y - 1, 10, 10));
  p.restore();
  const QFont appFont = uiFont(8, QFont::DemiBold);
  paintLine(p, QStringLiteral("Quenbrook"), appFont, Palette::ink(), {x + 14, y + 4 - QFontMetricsF(appFont).height() / 2});
  y += 8 + 6 + 7;
  p.fillPath(continuousRoundedRect(QRectF(x, y, w, 16), 5), black(0.06));
  y += 16 + 4 + 7;
  for (int i = 0; i < 4; ++i, y += 14 + 7) paintPlaceholderItem(p, x, y);
  const QRectF selected(x, y, w, 18);
  p.fillPath(continuousRoundedRect(selected, 5), settingsBlue());
  glyph::raisedHand(p, QRectF(x + 5, y + 5, 8, 8), Qt::white);
  const QFont itemFont = uiFont(8.5, QFont::DemiBold);
  const qreal textX = x + 5 + 8 + 5;
  // One line: what does not fit is cut short.
  const QString item = QFontMetricsF(itemFont).elidedText(QStringLiteral("Permissions"), Qt::ElideRight,
                                                          selected.right() - 5 - textX);
  paintLine(p, item, itemFont, Qt::white, {textX, y + (18 - QFontMetricsF(itemFont).height()) / 2});
  y += 18 + 7;
  for (int i = 0; i < 5 && y + 14 <= box.bottom() - 10; ++i, y += 14 + 7) paintPlaceholderItem(p, x, y);
}

void SettingsIllustration::paintPane(QPainter& p, const QRectF& box) const {
  const qreal x = box.left() + 12, w = box.width() - 24;
  qreal y = box.top() + 12 + 2;
  const QFont title = uiFont(11, QFont::DemiBold);
  const qreal headerH = QFontMetricsF(title).height();
  glyph::chevronLeft(p, QRectF(x, y + (headerH - 9) / 2, 9, 9), Palette::ink(), 1.6);
  paintLine(p, paneName_, title, Palette::ink(), {x + 9 + 6, y});
  y += headerH + 10;

  const QRectF card(x, y, w, 3 * 30 + 2);
  const QPainterPath cardShape = continuousRoundedRect(card, 8);
  p.fillPath(cardShape, Palette::paper());
  const Millis now = clock_.monotonic();
  for (int row = 0; row < 3; ++row) {
    const QRectF r(x, y + row * 31, w, 30);
    const bool appRow = row == 1;
    if (appRow && !granted_) {
      QColor h = Palette::sky();
      h.setAlphaF(static_cast<float>(rowHighlight()));
      p.fillRect(r, h);
    }
    if (appRow) {
      p.save();
      p.setClipPath(continuousRoundedRect(QRectF(r.left() + 9, r.center().y() - 7, 14, 14), 3.5));
      paintAppMark(p, QRectF(r.left() + 9, r.center().y() - 7, 14, 14));
      p.restore();
      const QFont name = uiFont(10, QFont::Medium);
      paintLine(p, QStringLiteral("Quenbrook"), name, Palette::ink(),
                {r.left() + 9 + 14 + 7, r.center().y() - QFontMetricsF(name).height() / 2});
    } else {
      p.fillPath(continuousRoundedRect(QRectF(r.left() + 9, r.center().y() - 7, 14, 14), 3.5), black(0.08));
      p.fillPath(continuousRoundedRect(QRectF(r.left() + 9 + 14 + 7, r.center().y() - 3, 60, 6), 3), black(0.07));
    }
    const qreal on = row == 0 ? 0 : row == 2 ? 1 : switchOn_.value(now);
    paintSwitch(p, {r.right() - 9 - 24, r.center().y() - 7}, on);
    if (row < 2) p.fillRect(QRectF(x, r.bottom(), w, 1), Palette::hairline());
  }
  p.strokePath(continuousRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 8), QPen(Palette::hairline(), 1));
}

void SettingsIllustration::paintBanner(QPainter& p) const {
  const qreal left = 26, width = this->width() - 52;
  const QFont font = uiFont(11.5);
  const qreal textW = width - 24 - 22 - 10;
  const qreal done = bannerDone_.value(clock_.monotonic());
  const QString doneText = QStringLiteral("Done. Quenbrook is on.");
  const QString todoText = QStringLiteral("Press Enable and Quenbrook turns its switch on.");
  // The banner is as tall as the text on show needs, and grows upward.
  const qreal textH = paragraphHeight({{granted_ ? doneText : todoText, Palette::ink()}}, font, textW);
  const qreal h = std::max<qreal>(22, textH) + 24;
  const QRectF banner(left, height() - h, width, h);
  const QPainterPath shape = continuousRoundedRect(banner, 12);
  paintShadow(p, shape, black(0.12), 14, QPointF(0, 6));
  p.fillPath(shape, Palette::paper());
  p.strokePath(continuousRoundedRect(banner.adjusted(0.5, 0.5, -0.5, -0.5), 12), QPen(Palette::hairline(), 1));
  const QRectF badge(banner.left() + 12, banner.center().y() - 11, 22, 22);
  p.setPen(Qt::NoPen);
  p.setBrush(settingsBlue());
  p.drawEllipse(badge);
  const QRectF symbol = badge.adjusted(6, 6, -6, -6);
  const qreal textX = badge.right() + 10;
  auto paintState = [&](bool isDone, qreal opacity) {
    if (opacity <= 0) return;
    p.save();
    p.setOpacity(opacity);
    if (isDone)
      glyph::checkmark(p, symbol, Qt::white, 2);
    else
      glyph::arrowUp(p, symbol, Qt::white, 2);
    const QString text = isDone ? doneText : todoText;
    const qreal th = paragraphHeight({{text, Palette::ink()}}, font, textW);
    paintParagraph(p, {{text, Palette::ink()}}, font, textX, banner.center().y() - th / 2, textW);
    p.restore();
  };
  paintState(false, 1 - done);
  paintState(true, done);
}

void SettingsIllustration::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF window(0, 0, width(), height() - windowBottomRoom);
  const QPainterPath shape = continuousRoundedRect(window, 14);
  paintShadow(p, shape, Palette::cardShadow(), 18, QPointF(0, 8));
  p.fillPath(shape, grey(0.985));
  p.save();
  p.setClipPath(shape);
  paintSidebar(p, QRectF(0, 0, sidebarWidth, window.height()));
  p.fillRect(QRectF(sidebarWidth, 0, 1, window.height()), Palette::hairline());
  paintPane(p, QRectF(sidebarWidth + 1, 0, window.width() - sidebarWidth - 1, window.height()));
  p.restore();
  p.strokePath(continuousRoundedRect(window.adjusted(0.5, 0.5, -0.5, -0.5), 14), QPen(Palette::hairline(), 1));
  paintBanner(p);
}

}  // namespace quen
