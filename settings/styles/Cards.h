#pragma once
// The shared containers and small views: the frosted card that holds a
// window's or the popup's content, the segmented pill bar, and the grey
// placeholder over an empty note editor. Key caps are in KeyCap.h.
// Main thread only.

#include <QList>
#include <QVariant>
#include <QWidget>

#include <functional>

class QPlainTextEdit;

namespace quen {

// Draws its children on a rounded card of white at 90 % with a soft
// shadow. It adds no padding or size of its own: callers give it a layout.
class FrostedCard : public QWidget {
  Q_OBJECT
 public:
  explicit FrostedCard(qreal radius, QWidget* parent = nullptr);
  qreal radius() const { return radius_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  qreal radius_;
};

// A full-width bar of pills, one per item; pressing one writes its item
// into the selection (the same value again when it was already selected).
class PillBar : public QWidget {
  Q_OBJECT
 public:
  PillBar(QList<QVariant> items, std::function<QString(const QVariant&)> title, QWidget* parent = nullptr);

  QList<QVariant> items() const { return items_; }
  QVariant selection() const { return selection_; }
  // Shows `item` as selected; an item not among `items` selects none.
  void setSelection(const QVariant& item);
  // The pills in order (for tests and key navigation).
  QList<QWidget*> pills() const { return pills_; }

  static constexpr int pillHeight = 34;
  static constexpr int inset = 3;

 signals:
  // A pill was pressed; the selection is now `item`.
  void selected(const QVariant& item);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QList<QVariant> items_;
  QVariant selection_;
  QList<QWidget*> pills_;
};

// Lays the prompt over the top-leading corner of `editor`, 5 points in, in
// the system font at `size` points in muted grey at 70 %, while the editor
// holds no character at all (a space hides it). It takes no clicks and is
// not an accessible element. Returns the overlay, owned by the editor.
QWidget* editorPlaceholder(QPlainTextEdit& editor, const QString& prompt, qreal size);

}  // namespace quen
