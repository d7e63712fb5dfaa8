#pragma once
// The onboarding's small kit of controls, drawn in one style: the step's
// main button `NextButton` (filled or outlined, with its Ctrl ↵ chip), the
// quiet text button used for Back, the white `Panel`, the key `KeyTop`,
// the round check `DoneMark` and the `ThreeColumns` grid. Step frames are
// in StepLayout.h, download progress in DownloadProgress.h.
//
// Keys: Ctrl+Return (and Ctrl+Enter) press the enabled `NextButton` of the
// current step; plain Return (and keypad Enter) only one made with
// `returnKey`, and only when the focused widget left the key unhandled.
// The onboarding window routes the keys with `pressNextButton`.
// Main thread only.

#include "onboarding/Motion.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

#include <functional>

class QKeyEvent;
class QGridLayout;
class QPainter;

namespace quen {

// The Ctrl ↵ chip: light on white buttons, faint white on dark ones.
class ShortcutChip : public QWidget {
  Q_OBJECT
 public:
  explicit ShortcutChip(bool onDark, QWidget* parent = nullptr);
  bool onDark() const { return onDark_; }
  void setOnDark(bool onDark);
  QSize sizeHint() const override { return size(font()); }

  static QString text();  // "Ctrl ↵"
  static QSize size(const QFont& font);
  static void paint(QPainter& painter, const QRectF& box, bool onDark);
  static QColor glyphColor(bool onDark);
  static QColor fillColor(bool onDark);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool onDark_;
};

class NextButton : public QAbstractButton {
  Q_OBJECT
 public:
  struct Options {
    bool enabled = true;
    bool outline = false;
    bool returnKey = true;  // plain Return presses it too
    bool chip = true;       // the Ctrl ↵ chip after the title
  };
  NextButton(const QString& title, Options options, std::function<void()> action, QWidget* parent = nullptr);

  bool outline() const { return options_.outline; }
  bool returnKey() const { return options_.returnKey; }
  // The chip's colours: dark unless this is an enabled outline button.
  bool chipOnDark() const { return !options_.outline || !isEnabled(); }
  // The drawn opacity: a disabled filled pill fades to 30 %.
  qreal drawnOpacity() const { return !options_.outline && !isEnabled() ? 0.3 : 1.0; }
  QColor fillColor() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  static constexpr int filledMinWidth = 150;
  static constexpr int outlineMinWidth = 130;
  static constexpr int minHeight = 42;

 protected:
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent* event) override;

 private:
  Options options_;
};

// Presses the button that `event` names among the visible, enabled
// `NextButton`s under `scope`: Ctrl+Return the last of them (the step's
// main one), plain Return the last made with `returnKey`. True when one was
// pressed.
bool pressNextButton(QWidget& scope, QKeyEvent& event);

// A text button in muted grey whose whole capsule takes clicks ("Back").
class QuietButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit QuietButton(const QString& title, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }
  QColor fillColor() const;

 protected:
  void paintEvent(QPaintEvent*) override;
};

// A white rounded card with a hairline edge and a soft shadow. The content
// sits `padding` in from the card's edge; the widget reserves `shadowMargin`
// around the card for the shadow.
class Panel : public QWidget {
  Q_OBJECT
 public:
  explicit Panel(qreal padding, QWidget* parent = nullptr);
  QRectF cardRect() const;
  static constexpr int shadowMargin = 20;

 protected:
  void paintEvent(QPaintEvent*) override;
};

// A keyboard key that can be drawn pressed (`lit`): pressing moves it one
// point down, turns it ink with white text and drops its edge and shadow,
// in a 0.1 s ease-out.
class KeyTop : public QWidget {
  Q_OBJECT
 public:
  KeyTop(const QString& label, bool lit = false, bool wide = false, QWidget* parent = nullptr);
  QString label() const { return label_; }
  bool lit() const { return lit_; }
  void setLit(bool lit);
  // How far the pressed look has come, 0 (up) to 1 (pressed).
  double litness() const { return litness_.value(); }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString label_;
  bool lit_;
  bool wide_;
  Tween litness_;
};

// A 24 × 24 round check: a hairline ring when not done; an ink disc with a
// white check that grows in on a bouncy spring when done.
class DoneMark : public QWidget {
  Q_OBJECT
 public:
  explicit DoneMark(bool done = false, QWidget* parent = nullptr);
  bool done() const { return done_; }
  void setDone(bool done);
  double progress() const { return progress_.value(); }
  QSize sizeHint() const override { return {24, 24}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool done_;
  Tween progress_;
};

// Cells in rows of three equal columns; a short last row keeps its cells
// at a third of the width, at the leading side.
class ThreeColumns : public QWidget {
  Q_OBJECT
 public:
  ThreeColumns(const QList<QWidget*>& cells, int spacing, QWidget* parent = nullptr);
  int rows() const;
  QGridLayout* grid() const { return grid_; }

 private:
  QGridLayout* grid_;
  int count_;
};

}  // namespace quen
