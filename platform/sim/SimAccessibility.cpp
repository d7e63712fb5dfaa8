#include "platform/sim/SimAccessibility.h"

#include <algorithm>

namespace quen {

std::shared_ptr<SimElement> SimElement::make(QString role, QString name) {
  auto e = std::make_shared<SimElement>();
  e->roleName = std::move(role);
  e->nameText = std::move(name);
  e->stateSet.showing = true;
  return e;
}

std::shared_ptr<SimElement> SimElement::addChild(std::shared_ptr<SimElement> child) {
  child->parent_ = weak_from_this();
  if (child->processId == 0) child->processId = processId;
  children_.push_back(child);
  return child;
}

void SimElement::removeChildren() {
  for (auto& c : children_) c->parent_.reset();
  children_.clear();
}

void SimElement::layOutMonospace(QPointF origin, double cellWidth, double lineHeight) {
  unitRects.clear();
  const QString v = value.value_or(QString());
  double x = origin.x();
  double y = origin.y();
  for (qsizetype i = 0; i < v.size(); ++i) {
    if (v[i].isLowSurrogate() && i > 0) {
      unitRects.push_back(unitRects.back());
      continue;
    }
    unitRects.push_back(QRectF(x, y, cellWidth, lineHeight));
    if (v[i] == u'\n') {
      x = origin.x();
      y -= lineHeight;
    } else {
      x += cellWidth;
    }
  }
}

bool SimElement::sameAs(const AccessibleElement& other) const { return this == &other; }
quint64 SimElement::identity() const { return quint64(reinterpret_cast<quintptr>(this)); }
QString SimElement::role() const { return roleName; }
QString SimElement::name() const { return nameText; }
QString SimElement::description() const { return descriptionText; }
ElementStates SimElement::states() const { return stateSet; }
QMap<QString, QString> SimElement::attributes() const { return attributeMap; }
Element SimElement::parent() const { return parent_.lock(); }

QList<Element> SimElement::children(int max) const {
  QList<Element> out;
  for (const auto& c : children_) {
    if (out.size() >= max) break;
    out.append(c);
  }
  return out;
}

QList<Element> SimElement::labelledBy() const { return labels; }
qint32 SimElement::pid() const { return processId; }
std::optional<QRectF> SimElement::extents() const { return frame; }

std::optional<QString> SimElement::text() const {
  ++textReads;
  return value;
}

std::optional<TextRange> SimElement::selectedRange() const { return selection; }

std::optional<QRectF> SimElement::rangeBounds(qsizetype start, qsizetype length) const {
  if (boundsOverride) return boundsOverride(start, length);
  if (start < 0 || length < 0) return std::nullopt;
  const auto count = qsizetype(unitRects.size());
  if (length == 0) {
    if (start < count) {
      QRectF r = unitRects[size_t(start)];
      r.setWidth(0);
      return r;
    }
    return std::nullopt;
  }
  if (start + length > count) return std::nullopt;
  QRectF r = unitRects[size_t(start)];
  for (qsizetype i = start + 1; i < start + length; ++i) r = r.united(unitRects[size_t(i)]);
  return r;
}

QMap<QString, QString> SimElement::textAttributes(qsizetype offset) const {
  return textAttributesAt ? textAttributesAt(offset) : QMap<QString, QString>{};
}

std::optional<QString> SimElement::documentUrl() const { return url; }

bool SimElement::insertText(qsizetype at, const QString& text) {
  if (!editableText || !value || at < 0 || at > value->size()) return false;
  value->insert(at, text);
  selection = TextRange{at + text.size(), 0};
  ++insertions;
  return true;
}

std::shared_ptr<SimElement> SimAccessibility::addApplication(qint32 pid, QString name) {
  auto app = SimElement::make(QString(role::application), std::move(name));
  app->processId = pid;
  apps_[pid] = app;
  return app;
}

void SimAccessibility::setFocused(qint32 pid, Element element) {
  focused_[pid] = std::move(element);
  emit focusChanged();
}

void SimAccessibility::setFocusedWindow(qint32 pid, Element window) { windows_[pid] = std::move(window); }

bool SimAccessibility::isEnabled() const { return enabled; }

Accessibility::FocusResult SimAccessibility::focusedElement(qint32 pid) {
  Element e = focused_.value(pid);
  if (!e) return {nullptr, focusError};
  return {e, 0};
}

Element SimAccessibility::focusedWindow(qint32 pid) { return windows_.value(pid); }
Element SimAccessibility::application(qint32 pid) { return apps_.value(pid); }
void SimAccessibility::setTimeout(std::chrono::milliseconds value) { timeout = value; }

}  // namespace quen
