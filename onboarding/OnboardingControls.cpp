#include "onboarding/OnboardingControls.h"

#include "settings/styles/Palette.h"
#include "settings/styles/Pills.h"
#include "settings/styles/Shapes.h"

#include <QAccessible>
#include <QEvent>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPainter>

#include <cmath>

namespace quen {
namespace {

QColor withAlpha(QColor c, qreal alpha) {
  c.setAlphaF(static_cast<float>(alpha));
  return c;
}

QColor mix(const QColor& a, const QColor& b, double t) {
  return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                          static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                          static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t),
                          static_cast<float>(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

QColor grey(double white) {
  const int v = qRound(white * 255);
  return QColor(v, v, v);
}

int ceilInt(qreal v) { return static_cast<int>(std::ceil(v)); }

constexpr int chipGap = 10;

}  // namespace

// --- ShortcutChip ---

ShortcutChip::ShortcutChip(bool onDark, QWidget* parent) : QWidget(parent), onDark_(onDark) {
  setFont(uiFont(9.5, QFont::Bold));
  setFixedSize(size(font()));
  setAccessibleName(QStringLiteral("Ctrl Return"));
}

void ShortcutChip::setOnDark(bool onDark) {
  if (onDark == onDark_) return;
  onDark_ = onDark;
  update();
}

QString ShortcutChip::text() { return QStringLiteral("Ctrl ↵"); }

QSize ShortcutChip::size(const QFont& font) {
  return {ceilInt(QFontMetricsF(font).horizontalAdvance(text()) + 12), 20};
}

QColor ShortcutChip::glyphColor(bool onDark) { return onDark ? withAlpha(Qt::white, 0.85) : Palette::muted(); }
QColor ShortcutChip::fillColor(bool onDark) { return onDark ? withAlpha(Qt::white, 0.16) : withAlpha(Palette::ink(), 0.06); }

void ShortcutChip::paint(QPainter& p, const QRectF& box, bool onDark) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.fillPath(continuousRoundedRect(box, 6), fillColor(onDark));
  p.setFont(uiFont(9.5, QFont::Bold));
  p.setPen(glyphColor(onDark));
  p.drawText(box, Qt::AlignCenter, text());
  p.restore();
}

void ShortcutChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paint(p, QRectF(rect()), onDark_);
}

// --- NextButton ---

NextButton::NextButton(const QString& title, Options options, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), options_(options) {
  setText(title);
  setFont(uiFont(14, QFont::DemiBold));
  setEnabled(options.enabled);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setFocusPolicy(Qt::TabFocus);
  setAccessibleName(title);
  PointerCursor{isEnabled() || options_.outline}.applyTo(*this);
  if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

QColor NextButton::fillColor() const {
  if (options_.outline) return isDown() ? grey(0.97) : Palette::paper();
  return isDown() ? grey(0.2) : Palette::ink();
}

QSize NextButton::sizeHint() const {
  const qreal padding = options_.outline ? 22 : 26;
  const int minWidth = options_.outline ? outlineMinWidth : filledMinWidth;
  const qreal label = QFontMetricsF(font()).horizontalAdvance(text()) +
                      (options_.chip ? chipGap + ShortcutChip::size(font()).width() : 0);
  return {std::max(minWidth, ceilInt(label + 2 * padding)), minHeight};
}

void NextButton::changeEvent(QEvent* event) {
  QAbstractButton::changeEvent(event);
  if (event->type() == QEvent::EnabledChange) {
    // A filled pill shows the hand only while it reacts; an outline one always.
    PointerCursor{isEnabled() || options_.outline}.applyTo(*this);
    update();
  }
}

void NextButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(drawnOpacity());
  const QRectF box = QRectF(rect());
  if (isDown()) {
    p.translate(box.center());
    p.scale(options_.outline ? 1.0 : 0.98, options_.outline ? 1.0 : 0.98);
    p.translate(-box.center());
  }
  const QPainterPath shape = capsule(box.adjusted(0.5, 0.5, -0.5, -0.5));
  p.fillPath(shape, fillColor());
  if (options_.outline) {
    p.setPen(QPen(Palette::hairline(), 1));
    p.drawPath(shape);
  }
  const QFontMetricsF fm(font());
  const QSize chip = options_.chip ? ShortcutChip::size(font()) : QSize();
  const qreal labelWidth = fm.horizontalAdvance(text()) + (options_.chip ? chipGap + chip.width() : 0);
  const qreal x = box.center().x() - labelWidth / 2;
  p.setFont(font());
  p.setPen(options_.outline ? Palette::ink() : Palette::paper());
  p.drawText(QRectF(x, 0, fm.horizontalAdvance(text()) + 1, box.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
  const QRectF chipBox(x + labelWidth - chip.width(), (box.height() - chip.height()) / 2, chip.width(), chip.height());
  if (options_.chip) ShortcutChip::paint(p, chipBox, chipOnDark());
}

bool pressNextButton(QWidget& scope, QKeyEvent& event) {
  if (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter) return false;
  const Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeypadModifier;
  const bool withCtrl = mods == Qt::ControlModifier;
  if (!withCtrl && mods != Qt::NoModifier) return false;
  NextButton* chosen = nullptr;
  for (NextButton* b : scope.findChildren<NextButton*>()) {
    if (!b->isVisibleTo(&scope) || !b->isEnabled()) continue;
    if (withCtrl || b->returnKey()) chosen = b;
  }
  if (!chosen) return false;
  chosen->click();
  return true;
}

// --- QuietButton ---

QuietButton::QuietButton(const QString& title, QWidget* parent) : QAbstractButton(parent) {
  setText(title);
  setFont(uiFont(13.5, QFont::Medium));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setFocusPolicy(Qt::TabFocus);
  PointerCursor{true}.applyTo(*this);
}

QSize QuietButton::sizeHint() const { return {ceilInt(QFontMetricsF(font()).horizontalAdvance(text()) + 28), 36}; }

QColor QuietButton::fillColor() const { return isDown() ? withAlpha(Palette::ink(), 0.05) : QColor(Qt::transparent); }

void QuietButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillPath(capsule(QRectF(rect())), fillColor());
  p.setFont(font());
  p.setPen(Palette::muted());
  p.drawText(QRectF(rect()), Qt::AlignCenter, text());
}

// --- Panel ---

Panel::Panel(qreal padding, QWidget* parent) : QWidget(parent) {
  const int m = shadowMargin + qRound(padding);
  setContentsMargins(m, m, m, m);
  // Neighbours may lie over the shadow's room: the card itself is inset.
  setProperty("shadowMargin", shadowMargin);
}

QRectF Panel::cardRect() const { return QRectF(rect()).adjusted(shadowMargin, shadowMargin, -shadowMargin, -shadowMargin); }

void Panel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPainterPath shape = continuousRoundedRect(cardRect(), 18);
  paintShadow(p, shape, Palette::cardShadow(), 14, QPointF(0, 6));
  p.fillPath(shape, Palette::paper());
  p.setPen(QPen(Palette::hairline(), 1));
  p.drawPath(continuousRoundedRect(cardRect().adjusted(0.5, 0.5, -0.5, -0.5), 17.5));
}

// --- KeyTop ---

KeyTop::KeyTop(const QString& label, bool lit, bool wide, QWidget* parent)
    : QWidget(parent), label_(label), lit_(lit), wide_(wide), litness_(lit ? 1 : 0) {
  setFont(uiFont(12, QFont::DemiBold));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(label);
  connect(&litness_, &Tween::changed, this, qOverload<>(&QWidget::update));
}

void KeyTop::setLit(bool lit) {
  if (lit == lit_) return;
  lit_ = lit;
  litness_.animateTo(lit ? 1 : 0, Curve::easeOut(0.1));
}

QSize KeyTop::sizeHint() const {
  // Room below for the one-point drop and the hard under-shadow.
  return {ceilInt(QFontMetricsF(font()).horizontalAdvance(label_) + (wide_ ? 32 : 20)), 26 + 2};
}

void KeyTop::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double t = litness_.value();
  const QRectF key = QRectF(0, t * 1.0, width(), 26);
  const QPainterPath shape = continuousRoundedRect(key.adjusted(0.5, 0.5, -0.5, -0.5), 7);
  p.fillPath(shape.translated(0, 1.5), withAlpha(Qt::black, 0.08 * (1 - t)));
  p.fillPath(shape, mix(grey(0.965), Palette::ink(), t));
  p.setPen(QPen(withAlpha(Qt::black, 0.12 * (1 - t)), 1));
  p.drawPath(shape);
  p.setFont(font());
  p.setPen(mix(Palette::ink(), Qt::white, t));
  p.drawText(key, Qt::AlignCenter, label_);
}

// --- DoneMark ---

DoneMark::DoneMark(bool done, QWidget* parent) : QWidget(parent), done_(done), progress_(done ? 1 : 0) {
  setFixedSize(24, 24);
  setAccessibleName(done ? QStringLiteral("Done") : QString());
  connect(&progress_, &Tween::changed, this, qOverload<>(&QWidget::update));
}

void DoneMark::setDone(bool done) {
  if (done == done_) return;
  done_ = done;
  setAccessibleName(done ? QStringLiteral("Done") : QString());
  progress_.animateTo(done ? 1 : 0, Curve::spring(0.35, 0.6));
}

void DoneMark::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double t = progress_.value();
  const QRectF circle = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
  const double fill = std::clamp(t, 0.0, 1.0);
  p.setBrush(withAlpha(Palette::ink(), fill));
  p.setPen(QPen(mix(Palette::hairline(), Palette::ink(), fill), 1.5));
  p.drawEllipse(circle);
  // The check grows from a fifth of its size while fading in (it may
  // overshoot with the spring).
  const double scale = 0.2 + 0.8 * t;
  p.setOpacity(fill);
  p.translate(circle.center());
  p.scale(scale, scale);
  p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPolyline(QList<QPointF>{{-4.5, 0.2}, {-1.4, 3.3}, {4.6, -3.4}});
}

// --- ThreeColumns ---

ThreeColumns::ThreeColumns(const QList<QWidget*>& cells, int spacing, QWidget* parent)
    : QWidget(parent), grid_(new QGridLayout(this)), count_(static_cast<int>(cells.size())) {
  grid_->setContentsMargins(0, 0, 0, 0);
  grid_->setSpacing(spacing);
  for (int i = 0; i < count_; ++i) grid_->addWidget(cells[i], i / 3, i % 3);
  // Equal shares even when a row is short: the empty columns keep theirs.
  for (int c = 0; c < 3 && count_ > 0; ++c) grid_->setColumnStretch(c, 1);
  if (count_ == 0) setFixedHeight(0);
}

int ThreeColumns::rows() const { return (count_ + 2) / 3; }

}  // namespace quen
