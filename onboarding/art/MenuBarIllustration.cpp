#include "onboarding/art/MenuBarIllustration.h"

#include "onboarding/art/Glyphs.h"
#include "onboarding/art/TextPaint.h"
#include "onboarding/art/Tints.h"
#include "settings/styles/AppMark.h"
#include "settings/styles/Palette.h"
#include "settings/styles/Shapes.h"

#include <QPainter>

namespace quen {
namespace {

using tint::grey;
using tint::mix;
using tint::withAlpha;

using namespace std::chrono_literals;

const Animation spring = Animation::spring(0.3);
constexpr qreal barHeight = 28;
constexpr qreal popupPadding = 14;
constexpr qreal popupSpacing = 10;
constexpr qreal rowHeight = 34;

// The popup's switch: a capsule 30 × 18, ink when on, with a 14-point knob.
void paintSwitch(QPainter& p, QPointF at, qreal on) {
  const QRectF track(at, QSizeF(30, 18));
  p.fillPath(capsule(track), mix(Palette::hairline(), Palette::ink(), on));
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(track.left() + 2 + (30 - 4 - 14) * on, track.top() + 2, 14, 14));
}

}  // namespace

MenuBarIllustration::MenuBarIllustration(ArtOptions options, QWidget* parent)
    : QWidget(parent),
      options_(std::move(options)),
      runner_(*options_.clock, this),
      ticker_(*this, [this] { return moving(); }) {
  setAccessibleName(QStringLiteral("Click the Quenbrook icon in the tray to turn it off for the app you're in."));
}

bool MenuBarIllustration::moving() const {
  const Millis now = runner_.now();
  return pointer_.moving(now) || iconLit_.moving(now) || popupShown_.moving(now) || appSwitch_.moving(now) ||
         press_.moving(now);
}

void MenuBarIllustration::setIconOn(bool on, const Animation& a) {
  iconOn_ = on;
  iconLit_.set(on ? 1 : 0, a, runner_.now());
}
void MenuBarIllustration::setPopupOpen(bool open, const Animation& a) {
  popupOpen_ = open;
  popupShown_.set(open ? 1 : 0, a, runner_.now());
}
void MenuBarIllustration::setAppOn(bool on, const Animation& a) {
  appOn_ = on;
  appSwitch_.set(on ? 1 : 0, a, runner_.now());
}
void MenuBarIllustration::setPressed(bool down, const Animation& a) {
  pressed_ = down;
  press_.set(down ? 1 : 0, a, runner_.now());
}

void MenuBarIllustration::showEvent(QShowEvent*) { runner_.start(play()); }

void MenuBarIllustration::hideEvent(QHideEvent*) { runner_.cancel(); }

Script MenuBarIllustration::play() {
  ScriptRunner& r = runner_;
  if (options_.reduceMotion && options_.reduceMotion()) {
    setIconOn(true, Animation::none());
    setPopupOpen(true, Animation::none());
    update();
    co_return;
  }
  while (!r.cancelled()) {
    auto move = [&](int ms, QPointF to) {
      pointer_.set(to, Animation::easeInOut(Millis(ms)), r.now());
      ticker_.kick();
      return r.wait(Millis(ms));
    };
    auto press = [&] {
      setPressed(true, Animation::easeOut(80ms));
      ticker_.kick();
      return r.wait(110ms);
    };
    auto release = [&] {
      setPressed(false, Animation::easeOut(100ms));
      ticker_.kick();
    };
    setIconOn(false, Animation::none());
    setPopupOpen(false, Animation::none());
    setAppOn(true, Animation::none());
    pointer_.set(restingPointer, Animation::none(), r.now());
    update();
    co_await r.wait(500ms);
    co_await move(900, trayTarget);
    co_await press();
    release();
    setIconOn(true, spring);
    setPopupOpen(true, spring);
    ticker_.kick();
    co_await r.wait(700ms);
    co_await move(700, switchTarget);
    co_await press();
    release();
    setAppOn(false, spring);
    ticker_.kick();
    co_await r.wait(1800ms);
    co_await press();
    release();
    setAppOn(true, spring);
    ticker_.kick();
    co_await r.wait(1200ms);
    co_await move(700, awayTarget);
    setPopupOpen(false, Animation::easeOut(250ms));
    setIconOn(false, Animation::easeOut(250ms));
    ticker_.kick();
    co_await r.wait(900ms);
  }
}

void MenuBarIllustration::paintMenuBar(QPainter& p) const {
  const QRectF bar(0, 0, frame.width(), barHeight);
  const QPainterPath shape = continuousRoundedRect(bar.adjusted(0.5, 0.5, -0.5, -0.5), 8);
  p.fillPath(shape, withAlpha(Qt::white, 0.7));
  p.strokePath(shape, QPen(Qt::white, 1));
  const QColor symbol = withAlpha(Palette::ink(), 0.8);
  const qreal mid = bar.center().y();
  glyph::desktopMenu(p, QRectF(12, mid - 6, 12, 12), symbol);
  glyph::wireless(p, QRectF(340 - 76 - 30 - 34 - 30 + 8, mid - 7, 14, 14), symbol);
  glyph::battery(p, QRectF(340 - 76 - 30 - 34 + 5, mid - 6, 24, 12), symbol);
  const QRectF item(340 - 76 - 30, mid - 11, 30, 22);
  const qreal lit = iconLit_.value(runner_.now());
  if (lit > 0) p.fillPath(continuousRoundedRect(item, 5), withAlpha(Palette::ink(), 0.14 * lit));
  paintAppMark(p, QRectF(item.center().x() - 8, item.center().y() - 8, 16, 16));
  const QFont font = uiFont(11.5, QFont::Medium);
  const QString clock = QStringLiteral("Mon 9:41");
  paintLine(p, clock, font, symbol, {340 - 76 + (76 - textWidth(clock, font)) / 2, mid - QFontMetricsF(font).height() / 2});
}

void MenuBarIllustration::paintPopup(QPainter& p) const {
  const qreal shown = popupShown_.value(runner_.now());
  if (shown <= 0) return;
  const qreal inner = popupWidth - 2 * popupPadding;
  const QFont status = uiFont(11.5, appOn_ ? QFont::Normal : QFont::DemiBold);
  const qreal statusH = QFontMetricsF(status).height();
  const qreal h = 2 * popupPadding + 18 + popupSpacing + rowHeight + popupSpacing + rowHeight + popupSpacing + statusH;
  const QRectF box(popupAt, QSizeF(popupWidth, h));
  p.save();
  // Comes and goes scaled from 0.96 about its top-trailing corner, fading.
  const qreal scale = 0.96 + 0.04 * std::min<qreal>(1, shown);
  p.translate(box.topRight());
  p.scale(scale, scale);
  p.translate(-box.topRight());
  p.setOpacity(std::clamp<qreal>(shown, 0, 1));
  const QPainterPath shape = continuousRoundedRect(box, 14);
  paintShadow(p, shape, Palette::cardShadow(), 16, QPointF(0, 8));
  p.fillPath(shape, Palette::paper());
  p.strokePath(continuousRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 14), QPen(Palette::hairline(), 1));

  const qreal x = box.left() + popupPadding;
  qreal y = box.top() + popupPadding;
  glyph::appTile(p, QRectF(x, y + 1, 16, 16), QStringLiteral("mail"));
  const QFont header = uiFont(12);
  paintLine(p, QStringLiteral("Currently on Mail"), header, Palette::muted(), {x + 22, y + (18 - QFontMetricsF(header).height()) / 2});
  y += 18 + popupSpacing;
  const QFont title = uiFont(12.5, QFont::DemiBold);
  auto row = [&](const QString& name, qreal on) {
    const QRectF r(x, y, inner, rowHeight);
    p.fillPath(continuousRoundedRect(r, 9), grey(0.965));
    paintLine(p, name, title, Palette::ink(), {r.left() + 10, r.center().y() - QFontMetricsF(title).height() / 2});
    paintSwitch(p, {r.right() - 10 - 30, r.center().y() - 9}, on);
    y += rowHeight + popupSpacing;
  };
  row(QStringLiteral("Everywhere"), 1);
  row(QStringLiteral("This app"), appSwitch_.value(runner_.now()));
  if (appOn_)
    paintLine(p, QStringLiteral("Suggestions on in Mail"), status, Palette::muted(), {x, y});
  else
    paintLine(p, QStringLiteral("Paused in Mail"), status, Palette::ink(), {x, y});
  p.restore();
}

void MenuBarIllustration::paintPointer(QPainter& p) const {
  if (!pointerVisible()) return;
  const QPointF at = pointer_.value(runner_.now());
  const qreal scale = 1 - 0.12 * press_.value(runner_.now());
  const QRectF box(at.x() - 4, at.y() - 3, 14, 20);
  p.save();
  p.translate(box.center());
  p.scale(scale, scale);
  p.translate(-box.center());
  // The arrow's tip sits a little inside the symbol's box.
  glyph::pointerArrow(p, QRectF(box.left() + 4, box.top() + 3, 14, 20));
  p.restore();
}

void MenuBarIllustration::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintMenuBar(p);
  paintPopup(p);
  paintPointer(p);
}

}  // namespace quen
