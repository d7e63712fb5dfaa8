#include "settings/styles/InkSwitch.h"

#include "settings/styles/Palette.h"
#include "settings/styles/Pills.h"
#include "settings/styles/Shapes.h"

#include <QAccessibleWidget>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace quen {

namespace {

// The track as assistive technology reads it: a check box named by the
// switch's label, checked while on, toggled by its one action.
class InkSwitchAccessible : public QAccessibleWidget {
 public:
  explicit InkSwitchAccessible(InkSwitchTrack* track) : QAccessibleWidget(track, QAccessible::CheckBox) {}

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.checkable = true;
    s.checked = owner().isOn();
    if (owner().switchStyle().disabled) s.disabled = true;
    return s;
  }
  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Name) return QAccessibleWidget::text(t);
    if (const QString own = owner().accessibleName(); !own.isEmpty()) return own;
    // The label's texts, title first ("Everywhere, Suggestions on").
    QStringList parts;
    if (QWidget* label = owner().label()) {
      if (auto* one = qobject_cast<QLabel*>(label)) parts << one->text();
      for (QLabel* part : label->findChildren<QLabel*>())
        if (!part->isHidden() && !part->text().isEmpty()) parts << part->text();
    }
    return parts.join(QStringLiteral(", "));
  }
  QStringList actionNames() const override {
    return owner().switchStyle().disabled ? QStringList{} : QStringList{toggleAction()};
  }
  void doAction(const QString& name) override {
    if (name == toggleAction() || name == pressAction()) static_cast<InkSwitchTrack*>(widget())->toggle();
  }

 private:
  const InkSwitch& owner() const { return *static_cast<const InkSwitch*>(widget()->parentWidget()); }
};

QAccessibleInterface* switchAccessible(const QString& className, QObject* object) {
  if (className == QLatin1String("quen::InkSwitchTrack") && object && object->isWidgetType())
    return new InkSwitchAccessible(static_cast<InkSwitchTrack*>(object));
  return nullptr;
}

}  // namespace

InkSwitch::InkSwitch(QWidget* label, QWidget* parent)
    : QWidget(parent), label_(label), track_(new InkSwitchTrack(*this)), fade_(new QGraphicsOpacityEffect(this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(spacing);
  if (label_) {
    label_->setParent(this);
    row->addWidget(label_, 1);  // all the room up to the track
  } else {
    row->addStretch(1);
  }
  row->addWidget(track_, 0, Qt::AlignVCenter);
  fade_->setOpacity(1);
  fade_->setEnabled(false);
  setGraphicsEffect(fade_);
  setSwitchStyle({});
}

void InkSwitch::setOn(bool on) {
  if (on == on_) return;
  on_ = on;
  track_->update();
  QAccessible::State changed;
  changed.checked = true;
  QAccessibleStateChangeEvent event(track_, changed);
  QAccessible::updateAccessibility(&event);
  emit onChanged(on_);
}

void InkSwitch::setSwitchStyle(InkSwitchStyle style) {
  style_ = style;
  fade_->setOpacity(rowOpacity());
  fade_->setEnabled(style.disabled);
  PointerCursor{!style.disabled}.applyTo(*track_);
  track_->setFocusPolicy(style.disabled ? Qt::NoFocus : Qt::TabFocus);
  update();
}

qreal InkSwitch::rowOpacity() const { return style_.disabled ? 0.55 : 1.0; }

void InkSwitch::flip() {
  if (style_.disabled) return;
  setOn(!on_);
  emit toggled(on_);
}

InkSwitchTrack::InkSwitchTrack(InkSwitch& owner) : QWidget(&owner), owner_(owner) {
  static const bool installed = [] {
    QAccessible::installFactory(switchAccessible);
    return true;
  }();
  Q_UNUSED(installed);
  setFixedSize(InkSwitch::trackWidth, InkSwitch::trackHeight);
}

void InkSwitchTrack::toggle() { owner_.flip(); }

void InkSwitchTrack::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box(0, 0, InkSwitch::trackWidth, InkSwitch::trackHeight);
  p.fillPath(capsule(box), owner_.isOn() ? Palette::ink() : Palette::hairline());
  const qreal pad = (InkSwitch::trackHeight - InkSwitch::knobSize) / 2.0;
  const qreal x = owner_.isOn() ? box.width() - pad - InkSwitch::knobSize : pad;
  const QRectF knob(x, pad, InkSwitch::knobSize, InkSwitch::knobSize);
  QPainterPath circle;
  circle.addEllipse(knob);
  paintShadow(p, circle, QColor(0, 0, 0, qRound(0.12 * 255)), 1, {0, 1});
  p.fillPath(circle, Palette::paper());
}

void InkSwitchTrack::mousePressEvent(QMouseEvent* e) {
  pressed_ = e->button() == Qt::LeftButton;
  e->accept();
}

void InkSwitchTrack::mouseReleaseEvent(QMouseEvent* e) {
  const bool click = pressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
  pressed_ = false;
  if (click) owner_.flip();
  e->accept();
}

void InkSwitchTrack::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Space) {
    owner_.flip();
    return;
  }
  QWidget::keyPressEvent(e);
}

}  // namespace quen
