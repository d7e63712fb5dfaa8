#pragma once
// The editable field of the practice box: a plain multi-line text view in
// the system font at 15 points with 18 points of inset left and right and
// 14 top and bottom, and no inner padding, so a layer drawn over it can
// line its text up exactly. It mirrors the box's text: every edit is
// reported whole through `edited`; text put in from outside (`setText`)
// is not reported and leaves the caret at its end. It draws no ghost and
// handles no keys of its own. Main thread only.

#include <QPlainTextEdit>

namespace quen {

class PracticeTextView : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit PracticeTextView(QWidget* parent = nullptr);

  static constexpr int insetX = 18;
  static constexpr int insetY = 14;
  static constexpr qreal fontSize = 15;

  QString text() const { return toPlainText(); }
  // Shows `text`; when it differs from what is shown the caret goes to its
  // end, and when it is equal nothing is touched.
  void setText(const QString& text);
  // A new value asks the field to take the keyboard focus on the next turn
  // of the event loop; the same value again does nothing. The first value
  // always does (the field starts at -1).
  void setFocusTick(int tick);
  int focusTick() const { return focusTick_; }

 signals:
  // The user changed the text; `text` is all of it.
  void edited(const QString& text);

 protected:
  void insertFromMimeData(const QMimeData* source) override;

 private:
  bool applying_ = false;
  int focusTick_ = -1;
};

}  // namespace quen
