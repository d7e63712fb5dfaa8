#pragma once
// An in-memory accessibility tree for tests. Build elements, link them with
// `addChild`, register applications by pid and say which element is
// focused; every field can be changed between reads.

#include "platform/Accessibility.h"

#include <functional>
#include <vector>

namespace quen {

class SimElement : public AccessibleElement, public std::enable_shared_from_this<SimElement> {
 public:
  static std::shared_ptr<SimElement> make(QString role, QString name = {});

  // Links `child` under this element and returns it.
  std::shared_ptr<SimElement> addChild(std::shared_ptr<SimElement> child);
  void removeChildren();

  QString roleName;
  QString nameText;
  QString descriptionText;
  ElementStates stateSet;
  QMap<QString, QString> attributeMap;
  QList<Element> labels;
  qint32 processId = 0;
  std::optional<QRectF> frame;
  std::optional<QString> value;       // absent: no Text interface
  std::optional<TextRange> selection; // absent: unreadable
  // Bounds of each UTF-16 unit of `value` (a surrogate pair's second unit
  // repeats the first); used by the default `rangeBounds`.
  std::vector<QRectF> unitRects;
  // Replaces the default `rangeBounds` when set.
  std::function<std::optional<QRectF>(qsizetype, qsizetype)> boundsOverride;
  std::function<QMap<QString, QString>(qsizetype)> textAttributesAt;
  std::optional<QString> url;
  // Whether `insertText` works (EditableText offered).
  bool editableText = false;
  // Counts successful insertions.
  int insertions = 0;
  // Counts reads of `value`, so tests see what a walk touched.
  mutable int textReads = 0;

  // Lays `value` out as one line of equal-width cells from `origin`
  // (bottom-left of the first cell), wrapping after line feeds.
  void layOutMonospace(QPointF origin, double cellWidth, double lineHeight);

  bool sameAs(const AccessibleElement& other) const override;
  quint64 identity() const override;
  QString role() const override;
  QString name() const override;
  QString description() const override;
  ElementStates states() const override;
  QMap<QString, QString> attributes() const override;
  Element parent() const override;
  QList<Element> children(int max) const override;
  QList<Element> labelledBy() const override;
  qint32 pid() const override;
  std::optional<QRectF> extents() const override;
  std::optional<QString> text() const override;
  std::optional<TextRange> selectedRange() const override;
  std::optional<QRectF> rangeBounds(qsizetype start, qsizetype length) const override;
  QMap<QString, QString> textAttributes(qsizetype offset) const override;
  std::optional<QString> documentUrl() const override;
  bool insertText(qsizetype at, const QString& text) override;

 private:
  std::weak_ptr<SimElement> parent_;
  std::vector<std::shared_ptr<SimElement>> children_;
};

class SimAccessibility : public Accessibility {
  Q_OBJECT
 public:
  using Accessibility::Accessibility;

  bool enabled = true;
  std::chrono::milliseconds timeout{0};
  int focusError = 0;  // reported when no element is focused

  // Registers an application element for `pid` (role "application").
  std::shared_ptr<SimElement> addApplication(qint32 pid, QString name);
  // Makes `element` the focused one of its application and emits
  // `focusChanged`. Null clears the focus of `pid`.
  void setFocused(qint32 pid, Element element);
  void setFocusedWindow(qint32 pid, Element window);

  bool isEnabled() const override;
  FocusResult focusedElement(qint32 pid) override;
  Element focusedWindow(qint32 pid) override;
  Element application(qint32 pid) override;
  void setTimeout(std::chrono::milliseconds value) override;

 private:
  QMap<qint32, std::shared_ptr<SimElement>> apps_;
  QMap<qint32, Element> focused_;
  QMap<qint32, Element> windows_;
};

}  // namespace quen
