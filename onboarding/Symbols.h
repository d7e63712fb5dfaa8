#pragma once
// The few small symbols the onboarding draws (a padlock, a key, a chip, a
// calendar, ...), painted as line drawings so they need no icon theme.
// Main thread only.

#include <QColor>
#include <QRectF>
#include <QString>
#include <QWidget>

class QPainter;

namespace quen {

// Draws the symbol `name` centred in `box`; an unknown name draws a dot.
void paintSymbol(QPainter& painter, const QRectF& box, const QString& name, const QColor& color, qreal lineWidth = 1.5);

// A symbol as a widget of a fixed size.
class SymbolView : public QWidget {
  Q_OBJECT
 public:
  SymbolView(const QString& name, QSize size, QColor color, QWidget* parent = nullptr);
  QString name() const { return name_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString name_;
  QColor color_;
};

}  // namespace quen
