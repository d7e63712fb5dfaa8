#pragma once
// The pieces the floating cards are built from: a block of text of a fixed
// width with a line limit, the small spinner, the source symbols, and the
// base of a card that the overlay pads and shadows. Main thread only.

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <vector>

class QTimer;

namespace quen {

// Text wrapped by words into `width`, at most `maxLines` lines, the last
// one cut at the tail with an ellipsis when more would follow. Line breaks
// of any kind break the line.
class TextBlock : public QWidget {
  Q_OBJECT
  Q_PROPERTY(bool truncated READ truncated CONSTANT)
 public:
  TextBlock(const QString& text, const QFont& font, const QColor& color, qreal width, int maxLines,
            QWidget* parent = nullptr);

  QString text() const { return text_; }
  int lineCount() const { return static_cast<int>(lines_.size()); }
  bool truncated() const { return truncated_; }
  // The lines as drawn (the last with its ellipsis when truncated).
  QStringList lines() const { return lines_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString text_;
  QColor color_;
  qreal width_;
  qreal lineStep_ = 0;
  QStringList lines_;
  bool truncated_ = false;
};

// A small indeterminate progress wheel, 16 points square.
class Spinner : public QWidget {
  Q_OBJECT
 public:
  explicit Spinner(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {16, 16}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  QTimer* timer_;
  int phase_ = 0;
};

// Draws one of the source symbols ("macwindow", "text.viewfinder",
// "calendar", "clock.arrow.circlepath", "doc.on.clipboard") into `box`.
void paintSourceSymbol(QPainter& painter, const QRectF& box, const QString& name, const QColor& color);

struct CardShadow {
  QColor color;
  qreal radius;
  QPointF offset;  // y down
};

// How a card looks around its content.
struct CardStyle {
  qreal radius = 0;
  QColor fill;
  QColor border;  // a 1-point outline
  std::vector<CardShadow> shadows;
};

// A card or chip: draws its own fill and outline; the overlay draws its
// shadows in the margin around it.
class CardWidget : public QWidget {
  Q_OBJECT
 public:
  explicit CardWidget(CardStyle style, QWidget* parent = nullptr) : QWidget(parent), style_(std::move(style)) {}
  const CardStyle& cardStyle() const { return style_; }
  QPainterPath cardShape() const;
  const std::vector<CardShadow>& shadows() const { return style_.shadows; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  CardStyle style_;
};

// The grey used for secondary words, symbols and notices on the cards.
QColor mutedGrey();

}  // namespace quen
