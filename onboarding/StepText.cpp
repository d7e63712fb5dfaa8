#include "onboarding/StepText.h"

#include "onboarding/OnboardingControls.h"
#include "settings/styles/Palette.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quen {

QString accentTitle(const QString& plain, const QString& accent, bool breakBefore) {
  // Ink at 42 % over the window's near-white sky.
  return plain.toHtmlEscaped() + (breakBefore ? QStringLiteral("<br>") : QString()) +
         QStringLiteral("<span style=\"font-style:italic; font-weight:400; color:#9d9d9e\">") + accent.toHtmlEscaped() +
         QStringLiteral("</span>");
}

void setTextColor(QWidget& widget, const QColor& color) {
  QPalette pal = widget.palette();
  pal.setColor(QPalette::WindowText, color);
  pal.setColor(QPalette::Text, color);
  widget.setPalette(pal);
}

QLabel* textLabel(const QString& text, qreal size, QFont::Weight weight, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(uiFont(size, weight));
  setTextColor(*label, color);
  return label;
}

QWidget* hairlineRule() {
  auto* rule = new QWidget;
  rule->setFixedHeight(1);
  rule->setAutoFillBackground(true);
  QPalette pal = rule->palette();
  pal.setColor(QPalette::Window, Palette::hairline());
  rule->setPalette(pal);
  return rule;
}

QWidget* alignedWithPanels(QWidget* child) {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(Panel::shadowMargin, 0, Panel::shadowMargin, 0);
  layout->addWidget(child);
  return box;
}

}  // namespace quen
