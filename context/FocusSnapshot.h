#pragma once
// What is known of the focused text field of the front application at one
// moment, and the operation that takes it.
//
// Offsets are UTF-16 units of `value`; rectangles are screen coordinates
// with the origin at the bottom left of the first screen. AT-SPI has no
// text markers, so the marker-based fallbacks give nothing here. Main
// thread only.

#include "platform/Accessibility.h"
#include "platform/Workspace.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace quen {

class FontMatch;

struct FocusSnapshot {
  struct Context {
    enum class Kind { site, app };
    Kind kind = Kind::app;
    QString text;  // the normalised host, or the application's name
    friend bool operator==(const Context&, const Context&) = default;
  };

  Element element;
  qint32 pid = 0;
  QString bundleID;
  QString appName;
  QString value;
  qsizetype caret = 0;
  qsizetype selectionLength = 0;
  std::optional<QRectF> caretRect;
  // "range", "range, line from previous char", "range-1", "range+1", "estimate" or "none"
  QString caretSource;
  std::optional<QRectF> fieldRect;
  std::optional<double> lineLeft;
  std::optional<QFont> textFont;
  QString fontSource;  // "app", "unknown" or what font matching says
  std::optional<QColor> textColor;
  bool placeholderIgnored = false;
  bool isWeb = false;
  Context context;

  // Takes a snapshot of the focused element of the front application and
  // sets `lastSkipReason` (cleared on success). `fonts` refines fonts the
  // application reports only roughly; null skips that.
  static std::optional<FocusSnapshot> capture(Accessibility& accessibility, Workspace& workspace,
                                              FontMatch* fonts = nullptr);
  // Why the last capture gave nothing; absent after a successful one.
  static std::optional<QString> lastSkipReason();

  // The text after the caret (after the selection) up to the next line feed.
  static QString restOfLine(const FocusSnapshot& snapshot);
  // Where the front application belongs when no field could be read:
  // absent when nothing is in front or it is this program.
  static std::optional<Context> frontContext(Workspace& workspace);
  // Linux has no per-application switch (Chromium's AXManualAccessibility):
  // Chromium, Electron and Qt applications read the bus's IsEnabled when
  // they start. Kept so callers read as on every platform; does nothing.
  static void enableAccessibility(qint32 pid);

  struct LineLayout {
    QString text;                 // the measured characters
    std::vector<double> offsets;  // right edge of each, from the line's left
  };
  // The characters of the caret's line left of the caret (at most
  // `maxCharacters`) with their measured right edges; absent when nothing
  // can be measured.
  static std::optional<LineLayout> lineLayout(const Element& element, const QString& value, qsizetype caret,
                                              int maxCharacters);

  // Applications that are never read, by bundle identifier (desktop-entry
  // id or window class on Linux).
  static const QSet<QString>& skipList();
  // Applications whose code editor panes are skipped.
  static const QSet<QString>& editorApps();
  // Both: what other parts ignore entirely.
  static const QSet<QString>& skippedApps();
  static const QSet<QString>& chromiumBrowsers();
  static const QSet<QString>& codeEditorClasses();
  static const QSet<QString>& textRoles();
  static const QSet<QString>& emptyEditorClasses();
};

// Bounds of a text range, when plausible as the toolkit reported them.
std::optional<QRectF> boundsForRange(const AccessibleElement& element, qsizetype location, qsizetype length);

// The caret rectangle cascade; returns the rectangle and how it was found.
struct CaretRect {
  std::optional<QRectF> rect;
  QString source;
};
// `lineHeight` (pixels), when the field's font is known, bounds how short
// or tall a caret may be.
CaretRect caretRectangle(const AccessibleElement& element, qsizetype caret, const std::optional<QRectF>& fieldRect,
                         std::optional<double> lineHeight = std::nullopt);
// The line height of a font of `points` at 96 dots per inch.
double lineHeightOfFont(double points);

}  // namespace quen
