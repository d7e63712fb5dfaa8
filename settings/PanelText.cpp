#include "settings/PanelText.h"

#include "settings/styles/Palette.h"
#include "settings/styles/Shapes.h"

#include <QBoxLayout>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include <cmath>

namespace quen {

QLabel* panelLabel(const QString& text, qreal size, QFont::Weight weight, const QColor& color, QWidget* parent,
                   bool wrap) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(uiFont(size, weight));
  label->setWordWrap(wrap);
  setLabelColor(*label, color);
  return label;
}

void setLabelColor(QLabel& label, const QColor& color) {
  QPalette pal = label.palette();
  pal.setColor(QPalette::WindowText, color);
  label.setPalette(pal);
}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setFullText(text);
}

void ElidedLabel::setFullText(const QString& text) {
  full_ = text;
  elide();
}

QSize ElidedLabel::minimumSizeHint() const { return {0, fontMetrics().height()}; }

QSize ElidedLabel::sizeHint() const {
  // Room for the whole text as eliding measures it (fractional advances).
  const int width = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(full_)));
  return {full_.isEmpty() ? 0 : width + 1, fontMetrics().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  elide();
}

void ElidedLabel::elide() { setText(fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, width()))); }

LineLabel::LineLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
}

QSize LineLabel::sizeHint() const {
  const int width = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))) + 1;
  return {text().isEmpty() ? 0 : width, heightForWidth(width)};
}

QSize LineLabel::minimumSizeHint() const { return {0, fontMetrics().height()}; }

OutlinedBox::OutlinedBox(const QColor& fill, qreal radius, QWidget* parent)
    : OutlinedBox(fill, radius, Palette::hairline(), parent) {}

OutlinedBox::OutlinedBox(const QColor& fill, qreal radius, const QColor& edge, QWidget* parent)
    : QWidget(parent), fill_(fill), radius_(radius), edge_(edge) {}

void OutlinedBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPainterPath shape = continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_);
  p.fillPath(shape, fill_);
  p.setPen(QPen(edge_, 1));
  p.drawPath(shape);
}

FittedStack::FittedStack(QWidget* parent) : QStackedWidget(parent) {
  connect(this, &QStackedWidget::currentChanged, this, [this] { updateGeometry(); });
}

QSize FittedStack::sizeHint() const { return currentWidget() ? currentWidget()->sizeHint() : QSize(); }

QSize FittedStack::minimumSizeHint() const {
  return currentWidget() ? currentWidget()->minimumSizeHint() : QSize();
}

// The stack's own layout answers for its tallest page; the shown one decides.
bool FittedStack::hasHeightForWidth() const { return currentWidget() && currentWidget()->hasHeightForWidth(); }

int FittedStack::heightForWidth(int width) const {
  return hasHeightForWidth() ? currentWidget()->heightForWidth(width) : sizeHint().height();
}

QLabel* panelHeading(const QString& text, QWidget* parent) {
  return panelLabel(text, 16, QFont::DemiBold, Palette::ink(), parent, false);
}

QWidget* hairlineRule(QWidget* parent) {
  auto* rule = new QWidget(parent);
  rule->setFixedHeight(1);
  rule->setAutoFillBackground(true);
  QPalette pal = rule->palette();
  pal.setColor(QPalette::Window, Palette::hairline());
  rule->setPalette(pal);
  return rule;
}

void clearLayoutLater(QLayout& layout) {
  while (QLayoutItem* item = layout.takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
}

void addSpaced(QBoxLayout& column, QWidget* widget, int space) {
  if (space > 0) column.addSpacing(space);
  column.addWidget(widget);
}

QPalette lightPalette() {
  QPalette pal;
  const QColor ink = Palette::ink();
  const QColor paper = Palette::paper();
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    pal.setColor(group, QPalette::Window, QColor(246, 248, 250));
    pal.setColor(group, QPalette::WindowText, ink);
    pal.setColor(group, QPalette::Base, paper);
    pal.setColor(group, QPalette::AlternateBase, QColor(245, 245, 245));
    pal.setColor(group, QPalette::Text, ink);
    pal.setColor(group, QPalette::Button, paper);
    pal.setColor(group, QPalette::ButtonText, ink);
    pal.setColor(group, QPalette::Highlight, Palette::sky().darker(115));
    pal.setColor(group, QPalette::HighlightedText, ink);
    pal.setColor(group, QPalette::ToolTipBase, paper);
    pal.setColor(group, QPalette::ToolTipText, ink);
    QColor placeholder = Palette::muted();
    placeholder.setAlphaF(0.7f);
    pal.setColor(group, QPalette::PlaceholderText, placeholder);
    pal.setColor(group, QPalette::Light, paper);
    pal.setColor(group, QPalette::Midlight, QColor(240, 240, 240));
    pal.setColor(group, QPalette::Mid, Palette::hairline());
    pal.setColor(group, QPalette::Dark, QColor(160, 160, 160));
    pal.setColor(group, QPalette::Shadow, QColor(120, 120, 120));
  }
  pal.setColor(QPalette::Disabled, QPalette::WindowText, Palette::muted());
  pal.setColor(QPalette::Disabled, QPalette::Text, Palette::muted());
  pal.setColor(QPalette::Disabled, QPalette::ButtonText, Palette::muted());
  pal.setColor(QPalette::Disabled, QPalette::Window, QColor(246, 248, 250));
  pal.setColor(QPalette::Disabled, QPalette::Base, paper);
  return pal;
}

void applyLightLook(QWidget& root) {
  // One style object for every settings window; QWidget::setStyle does not
  // reach children, so each widget is given it.
  static QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
  if (fusion) {
    root.setStyle(fusion);
    for (QWidget* child : root.findChildren<QWidget*>()) child->setStyle(fusion);
  }
  // Labels that chose their own text colour keep it: only roles they left
  // alone take the light values.
  root.setPalette(lightPalette());
}

}  // namespace quen
