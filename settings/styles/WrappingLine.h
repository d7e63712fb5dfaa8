#pragma once
// Items side by side that go on to a new line where the width runs out,
// each at its own size (at most the line's width) and centred on its line.
// Its height follows its width, so a row grows by a line rather than
// cutting or overlapping its items. Main thread only.

#include <QLayout>
#include <QList>

namespace quen {

class WrappingLine : public QLayout {
 public:
  // `spacing` between items on a line, `lineSpacing` between lines.
  WrappingLine(int spacing, int lineSpacing);
  ~WrappingLine() override;

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int i) const override;
  QLayoutItem* takeAt(int i) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  // Lays the items out in `rect` (when `apply`) and returns their height.
  int place(const QRect& rect, bool apply) const;

  QList<QLayoutItem*> items_;
  int spacing_;
  int lineSpacing_;
};

}  // namespace quen
