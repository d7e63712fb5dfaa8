#pragma once
// The accessibility tree of other applications: elements, their text, caret
// and geometry. The real layer speaks AT-SPI; platform/sim/ holds an
// in-memory tree for tests.
//
// Units at this boundary, whatever the toolkit underneath counts in:
//  - text offsets and lengths are UTF-16 code units of `text()`;
//  - rectangles are screen coordinates with the origin at the bottom left of
//    the first screen, y pointing up.

#include <QList>
#include <QMap>
#include <QObject>
#include <QRectF>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace quen {

class AccessibleElement;
// A handle to one interface element; null when there is none. Two handles
// may name the same element: compare with `sameElement`.
using Element = std::shared_ptr<AccessibleElement>;

// Role names as AT-SPI spells them (atspi_role_get_name).
namespace role {
inline constexpr QLatin1String application{"application"};
inline constexpr QLatin1String frame{"frame"};
inline constexpr QLatin1String dialog{"dialog"};
inline constexpr QLatin1String window{"window"};
inline constexpr QLatin1String text{"text"};
inline constexpr QLatin1String entry{"entry"};
inline constexpr QLatin1String passwordText{"password text"};
inline constexpr QLatin1String paragraph{"paragraph"};
inline constexpr QLatin1String comboBox{"combo box"};
inline constexpr QLatin1String spinButton{"spin button"};
inline constexpr QLatin1String terminal{"terminal"};
inline constexpr QLatin1String label{"label"};
inline constexpr QLatin1String staticText{"static"};
inline constexpr QLatin1String heading{"heading"};
inline constexpr QLatin1String link{"link"};
inline constexpr QLatin1String documentWeb{"document web"};
inline constexpr QLatin1String documentText{"document text"};
inline constexpr QLatin1String pushButton{"push button"};
inline constexpr QLatin1String toggleButton{"toggle button"};
inline constexpr QLatin1String checkBox{"check box"};
inline constexpr QLatin1String radioButton{"radio button"};
inline constexpr QLatin1String menuBar{"menu bar"};
inline constexpr QLatin1String menu{"menu"};
inline constexpr QLatin1String menuItem{"menu item"};
inline constexpr QLatin1String toolBar{"tool bar"};
inline constexpr QLatin1String scrollBar{"scroll bar"};
inline constexpr QLatin1String image{"image"};
inline constexpr QLatin1String slider{"slider"};
inline constexpr QLatin1String pageTabList{"page tab list"};
inline constexpr QLatin1String filler{"filler"};
inline constexpr QLatin1String panel{"panel"};
}  // namespace role

// A caret position with the selection that starts there (length 0 = none).
struct TextRange {
  qsizetype location = 0;
  qsizetype length = 0;
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

struct ElementStates {
  bool focused = false;
  bool focusable = false;
  bool editable = false;
  bool showing = false;
  bool active = false;
  bool multiLine = false;
  friend bool operator==(const ElementStates&, const ElementStates&) = default;
};

// One element of another application's interface. Every read may fail (the
// application is gone, busy or refuses): a failed read gives the empty or
// absent value and never throws. Main thread only.
class AccessibleElement {
 public:
  virtual ~AccessibleElement() = default;

  // True when both handles name the same interface element.
  virtual bool sameAs(const AccessibleElement& other) const = 0;
  // Stable for the element's life; equal elements hash equally.
  virtual quint64 identity() const = 0;

  virtual QString role() const = 0;  // "" when unreadable
  virtual QString name() const = 0;
  virtual QString description() const = 0;
  virtual ElementStates states() const = 0;
  // The toolkit's object attributes, e.g. "placeholder-text", "class".
  virtual QMap<QString, QString> attributes() const = 0;

  virtual Element parent() const = 0;
  // The first `max` children, in tree order.
  virtual QList<Element> children(int max) const = 0;
  // Elements this one is labelled by.
  virtual QList<Element> labelledBy() const = 0;
  // Process of the application the element belongs to (0 when unknown).
  virtual qint32 pid() const = 0;

  // The element's frame; absent when unreadable.
  virtual std::optional<QRectF> extents() const = 0;

  // Text interface; all absent when the element offers none.
  virtual std::optional<QString> text() const = 0;
  // The selection's start and length, or the caret with length 0.
  virtual std::optional<TextRange> selectedRange() const = 0;
  // Bounds of the characters [start, start + length); with length 0 the
  // bounds of the caret position `start` as the toolkit reports it.
  virtual std::optional<QRectF> rangeBounds(qsizetype start, qsizetype length) const = 0;
  // Text attributes in effect at `offset` ("family-name", "size", "weight",
  // "fg-color", ...).
  virtual QMap<QString, QString> textAttributes(qsizetype offset) const = 0;
  // Address of the document, for document elements ("DocURL").
  virtual std::optional<QString> documentUrl() const = 0;
  // EditableText: inserts `text` at the UTF-16 offset `at`. False when the
  // element offers no editable text or the application refuses.
  virtual bool insertText(qsizetype at, const QString& text) {
    (void)at;
    (void)text;
    return false;
  }
};

inline bool sameElement(const Element& a, const Element& b) {
  if (!a || !b) return !a && !b;
  return a == b || a->sameAs(*b);
}

// The whole tree, reached by process. Main thread only.
class Accessibility : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // Whether applications expose themselves ("trust"); on Linux the
  // accessibility bus's IsEnabled.
  virtual bool isEnabled() const = 0;

  struct FocusResult {
    Element element;  // null when none
    int error = 0;    // the failed call's error code, 0 when there simply is none
  };
  // The focused element of the application with process `pid`.
  virtual FocusResult focusedElement(qint32 pid) = 0;
  // The application's focused (active) top-level window.
  virtual Element focusedWindow(qint32 pid) = 0;
  // The application element of the process; null when it is not on the bus.
  virtual Element application(qint32 pid) = 0;
  // Upper bound for one call to another application.
  virtual void setTimeout(std::chrono::milliseconds timeout) = 0;

 signals:
  // The focused element changed (debounced: a focus loss followed at once
  // by a refocus of the same element is not reported).
  void focusChanged();
};

}  // namespace quen
