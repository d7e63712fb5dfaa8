#pragma once
// Text helpers the step views share. Main thread only.

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace quen {

// `plain` then `accent` in italic, regular weight, in ink at 42 % (rich
// text for a `StepTitle`); a line break before the accent when asked.
QString accentTitle(const QString& plain, const QString& accent, bool breakBefore = false);
// A plain-text label in the system font.
QLabel* textLabel(const QString& text, qreal size, QFont::Weight weight, const QColor& color,
                  QWidget* parent = nullptr);
void setTextColor(QWidget& widget, const QColor& color);
// A one-point divider in hairline grey.
QWidget* hairlineRule();
// `child` in a box inset by the panels' shadow margin on both sides, so that
// it lines up with the cards below it.
QWidget* alignedWithPanels(QWidget* child);

}  // namespace quen
