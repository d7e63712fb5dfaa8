#include "settings/styles/WrappingLine.h"

#include <QWidget>

#include <algorithm>
#include <utility>

namespace quen {
namespace {

// An item's own size: a widget's hint even where its policy tells box
// layouts to ignore it (a label that elides to whatever it is given).
QSize natural(const QLayoutItem& item) {
  if (const QWidget* w = item.widget())
    return w->sizeHint().expandedTo(w->minimumSize()).boundedTo(w->maximumSize());
  return item.sizeHint();
}

}  // namespace

WrappingLine::WrappingLine(int spacing, int lineSpacing) : spacing_(spacing), lineSpacing_(lineSpacing) {
  setContentsMargins(0, 0, 0, 0);
}

WrappingLine::~WrappingLine() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void WrappingLine::addItem(QLayoutItem* item) { items_ << item; }
int WrappingLine::count() const { return static_cast<int>(items_.size()); }
QLayoutItem* WrappingLine::itemAt(int i) const { return items_.value(i); }
QLayoutItem* WrappingLine::takeAt(int i) { return i >= 0 && i < items_.size() ? items_.takeAt(i) : nullptr; }

int WrappingLine::heightForWidth(int width) const {
  const QMargins m = contentsMargins();
  return place(QRect(0, 0, width - m.left() - m.right(), 0), false) + m.top() + m.bottom();
}

QSize WrappingLine::sizeHint() const {
  int width = 0, height = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    width += (width > 0 ? spacing_ : 0) + natural(*item).width();
    height = std::max(height, natural(*item).height());
  }
  const QMargins m = contentsMargins();
  return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

QSize WrappingLine::minimumSize() const {
  // As narrow as the widest item that cannot shrink.
  int width = 0, height = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    width = std::max(width, item->minimumSize().width());
    height = std::max(height, item->minimumSize().height());
  }
  const QMargins m = contentsMargins();
  return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void WrappingLine::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  place(rect.marginsRemoved(contentsMargins()), true);
}

int WrappingLine::place(const QRect& rect, bool apply) const {
  int x = rect.x(), y = rect.y(), lineHeight = 0;
  QList<std::pair<QLayoutItem*, QRect>> line;
  const auto finishLine = [&] {
    if (apply)
      for (auto& [item, box] : line) item->setGeometry(box.translated(0, (lineHeight - box.height()) / 2));
    line.clear();
  };
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QSize hint = natural(*item);
    const int width = std::max(item->minimumSize().width(), std::min(hint.width(), rect.width()));
    if (x > rect.x() && x + width > rect.right() + 1) {
      finishLine();
      x = rect.x();
      y += lineHeight + lineSpacing_;
      lineHeight = 0;
    }
    const int height = item->hasHeightForWidth() ? item->heightForWidth(width) : hint.height();
    line.append({item, QRect(x, y, width, height)});
    x += width + spacing_;
    lineHeight = std::max(lineHeight, height);
  }
  finishLine();
  return y + lineHeight - rect.y();
}

}  // namespace quen
