#include "settings/styles/Cards.h"

#include "settings/styles/Palette.h"
#include "settings/styles/Pills.h"
#include "settings/styles/Shapes.h"

#include <QAbstractButton>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextEdit>

namespace quen {
namespace {

class BarPill : public QAbstractButton {
 public:
  BarPill(const QString& title, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setFont(uiFont(13.5, QFont::DemiBold));
    setCheckable(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(PillBar::pillHeight);
    PointerCursor{true}.applyTo(*this);
  }
  bool chosen = false;

  QSize sizeHint() const override {
    return {fontMetrics().horizontalAdvance(text()) + 24, PillBar::pillHeight};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (chosen) p.fillPath(capsule(QRectF(rect())), Palette::ink());
    p.setPen(chosen ? Palette::paper() : Palette::ink());
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
  }
};

// The placeholder's drawing; a plain widget, so it is no accessible text.
class Placeholder : public QWidget {
 public:
  Placeholder(const QString& prompt, qreal size, QWidget* parent) : QWidget(parent), prompt_(prompt) {
    setFont(uiFont(size));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
  }
  QString prompt() const { return prompt_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QColor c = Palette::muted();
    c.setAlphaF(0.7f);
    p.setPen(c);
    p.setFont(font());
    p.drawText(QRectF(rect()).adjusted(5, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, prompt_);
  }

 private:
  QString prompt_;
};

}  // namespace

FrostedCard::FrostedCard(qreal radius, QWidget* parent) : QWidget(parent), radius_(radius) {
  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setColor(Palette::cardShadow());
  shadow->setBlurRadius(12 * 2);  // Qt's blur radius is about twice the Gaussian reach
  shadow->setOffset(0, 8);
  setGraphicsEffect(shadow);
}

void FrostedCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // No translucent material on this desktop: the frost fill alone.
  p.fillPath(continuousRoundedRect(QRectF(rect()), radius_), Palette::frost());
}

PillBar::PillBar(QList<QVariant> items, std::function<QString(const QVariant&)> title, QWidget* parent)
    : QWidget(parent), items_(std::move(items)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(inset, inset, inset, inset);
  row->setSpacing(3);
  for (const QVariant& item : items_) {
    auto* pill = new BarPill(title(item), this);
    connect(pill, &QAbstractButton::clicked, this, [this, item] {
      setSelection(item);
      emit selected(item);
    });
    row->addWidget(pill, 1);
    pills_ << pill;
  }
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PillBar::setSelection(const QVariant& item) {
  selection_ = item;
  for (int i = 0; i < pills_.size(); ++i) {
    auto* pill = static_cast<BarPill*>(pills_[i]);
    pill->chosen = items_[i] == item;
    pill->update();
  }
}

void PillBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPainterPath shape = capsule(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  p.fillPath(shape, Palette::paper());
  p.setPen(QPen(Palette::hairline(), 1));
  p.drawPath(shape);
}

QWidget* editorPlaceholder(QPlainTextEdit& editor, const QString& prompt, qreal size) {
  QWidget* viewport = editor.viewport();
  auto* placeholder = new Placeholder(prompt, size, viewport);
  auto place = [&editor, placeholder, viewport] {
    const int top = static_cast<int>(editor.document()->documentMargin());
    placeholder->setGeometry(0, top, viewport->width(), viewport->height() - top);
    placeholder->setVisible(editor.document()->isEmpty());
  };
  QObject::connect(&editor, &QPlainTextEdit::textChanged, placeholder, place);
  // Follow the editor's size.
  struct Resizer : QObject {
    std::function<void()> fn;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Resize) fn();
      return false;
    }
  };
  auto* resizer = new Resizer;
  resizer->setParent(placeholder);
  resizer->fn = place;
  viewport->installEventFilter(resizer);
  place();
  return placeholder;
}

}  // namespace quen
