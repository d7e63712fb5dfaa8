#pragma once
// Small pieces the log and inspector windows share: the status dot with its
// label, the capsule tag, the selectable monospaced text box on its tinted
// rounded fill, the labelled field row, the section heading, link-style
// buttons and the scored-message row. Main thread only.

#include <QAbstractButton>
#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QLabel>
#include <QStyledItemDelegate>
#include <QWidget>

class QAbstractItemModel;
class QAction;
class QToolBar;
class QLineEdit;
class QListView;
class QVBoxLayout;

namespace quen {

// The monospaced system font at `size` points.
QFont monoFont(qreal size, QFont::Weight weight = QFont::Normal);
// The secondary label colour at `alpha` (0 to 1).
QColor secondaryColor(qreal alpha = 1.0);

// `text` without the spaces and tabs at either end (line breaks stay).
QString trimBlanks(const QString& text);

// A time as hours, minutes and seconds in the user's locale (with its
// AM/PM mark where it uses one).
QString clockTime(const QDateTime& at);
// The abbreviated date and the standard time, in the user's locale.
QString abbreviatedDateTime(const QDateTime& at);

// A 7 × 7 circle, 4 (or `gap`) points of space, then a label at 11 points,
// medium weight.
class StatusDot : public QWidget {
  Q_OBJECT
 public:
  StatusDot(const QString& text, QColor color, QWidget* parent = nullptr, int gap = 4);
  void set(const QString& text, QColor color);
  QString text() const { return text_; }
  QColor color() const { return color_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString text_;
  QColor color_;
  int gap_;
};

// A borderless button whose label is a status dot.
class DotButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit DotButton(QWidget* parent = nullptr);
  void set(const QString& text, QColor color);
  QColor color() const { return color_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor color_;
};

// A plain text on a capsule of the secondary colour at 15 %, padded 5
// points left and right (`color` changes the text's colour and drops the fill).
class CapsuleTag : public QLabel {
  Q_OBJECT
 public:
  explicit CapsuleTag(const QString& text, qreal size = 10, QWidget* parent = nullptr);
  void setFilled(bool filled) { filled_ = filled; update(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool filled_ = true;
};

// Selectable monospaced text at 12 points on a rounded fill of the
// secondary colour at `fillAlpha`, padded `padding` points.
class TextBox : public QLabel {
  Q_OBJECT
 public:
  explicit TextBox(const QString& text, QWidget* parent = nullptr, int padding = 8, qreal radius = 6,
                   qreal fillAlpha = 0.08);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  qreal radius_;
  qreal fillAlpha_;
};

// A link-style button at 11 points.
class LinkButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit LinkButton(const QString& text, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
};

// A text label in the given font and colour.
QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);
// A word-wrapped label no taller than `lines` lines.
QLabel* wrappedLabel(const QString& text, const QFont& font, const QColor& color, int lines,
                     QWidget* parent = nullptr);

// A label (11 points, secondary, 100 points wide) and a selectable
// monospaced value at 12 points; an empty value shows "—".
QWidget* fieldRow(const QString& label, const QString& value, QWidget* parent = nullptr);

// A titled block: heading at 12 points semibold, secondary colour, then
// `spacing` points, then what the caller adds to the returned layout.
QVBoxLayout* addSection(QVBoxLayout& into, const QString& title, int spacing = 5);

// "%.3f" in a 44-point column, then the site and the text (two lines).
class PickRow : public QWidget {
  Q_OBJECT
 public:
  PickRow(float score, const QString& site, const QString& text, QWidget* parent = nullptr);
  QString scoreText() const;
  QString siteText() const;
  QString bodyText() const;

 private:
  QLabel* score_;
  QLabel* site_;
  QLabel* text_;
};

// The roles a list row is painted from: an optional status dot (QColor),
// a monospaced time, a tag on a capsule, an optional orange badge, a
// trailing monospaced text, a title line and a secondary text.
namespace RowRole {
enum : int { dot = Qt::UserRole + 100, time, tag, badge, trailing, title, text };
}

// Paints list rows from the `RowRole` data: the header line, the title on
// one line and `textLines` lines of text.
class ListRowDelegate : public QStyledItemDelegate {
 public:
  ListRowDelegate(int textLines, qreal trailingSize, QObject* parent);
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  int textLines_;
  qreal trailingSize_;
};

// A log or inspector window: at least `minimum` points, white, with a
// column layout without spacing, and its toolbar (text beside the icons)
// at the top. Returns the column.
QVBoxLayout* windowColumn(QWidget& window, QSize minimum, QToolBar** toolbar);
// A toolbar action with a themed icon (none where the theme has none),
// its help text, and a toggle when `checkable`.
QAction* toolAction(QToolBar& bar, const QString& icon, const QString& text, const QString& help,
                    bool checkable = false);

// The list side of a split window: an optional "Filter" field (8 points
// of padding) over a single-selection list of painted rows, `minWidth` to
// `maxWidth` points wide.
struct ListColumn {
  QWidget* column;
  QLineEdit* filter;  // null without a filter
  QListView* list;
};
ListColumn listColumn(QAbstractItemModel& model, ListRowDelegate* delegate, bool withFilter, int minWidth,
                      int maxWidth, QWidget* parent);

}  // namespace quen
