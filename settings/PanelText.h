#pragma once
// Small pieces the settings panels share: labels in the system font at a
// size in points, hairline rules, and the light look of the window (an
// explicit light palette with the Fusion style, whatever the desktop's
// colour scheme). Main thread only.

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QStackedWidget>
#include <QString>

class QBoxLayout;
class QLayout;
class QPalette;
class QWidget;

namespace quen {

// A plain-text label; `wrap` lets it break onto more lines.
QLabel* panelLabel(const QString& text, qreal size, QFont::Weight weight, const QColor& color,
                   QWidget* parent = nullptr, bool wrap = true);
void setLabelColor(QLabel& label, const QColor& color);
// One line of text cut at the end with an ellipsis to the width it is
// given, never wrapped; `fullText` stays whole.
class ElidedLabel : public QLabel {
  Q_OBJECT
  Q_PROPERTY(QString fullText READ fullText WRITE setFullText)
 public:
  explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);
  QString fullText() const { return full_; }
  void setFullText(const QString& text);
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void elide();
  QString full_;
};

// Plain text on one line while the line has room, wrapped onto more
// lines where it has not: its size hint is its one-line size, its height
// follows its width.
class LineLabel : public QLabel {
  Q_OBJECT
 public:
  explicit LineLabel(const QString& text, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
};

// A rounded rectangle of `fill` with a 1-point edge (hairline unless
// given) behind its children.
class OutlinedBox : public QWidget {
 public:
  OutlinedBox(const QColor& fill, qreal radius, QWidget* parent = nullptr);
  OutlinedBox(const QColor& fill, qreal radius, const QColor& edge, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor fill_;
  qreal radius_;
  QColor edge_;
};

// A stack of pages as large as the page shown, not the largest one.
class FittedStack : public QStackedWidget {
 public:
  explicit FittedStack(QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
};

// A panel's heading: 16 pt semibold in ink.
QLabel* panelHeading(const QString& text, QWidget* parent = nullptr);
// A hairline rectangle 1 point high across the full width.
QWidget* hairlineRule(QWidget* parent = nullptr);
// Empties `layout`, hiding its widgets and deleting them later (a button
// among them may still be in its click).
void clearLayoutLater(QLayout& layout);
// Adds `widget` to `column` with `space` points above it.
void addSpaced(QBoxLayout& column, QWidget* widget, int space);

// The light palette the settings windows draw with.
QPalette lightPalette();
// Gives `root` and every widget under it the Fusion style and the light palette.
void applyLightLook(QWidget& root);

}  // namespace quen
