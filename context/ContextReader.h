#pragma once
// Reads what is visible around the focused field through the accessibility
// tree: the front window's title, a label for the field and the text of the
// surrounding interface. Counting is in user-perceived characters
// throughout. Main thread only; every read is bounded by its deadline and
// the per-call time-outs.

#include "context/FocusSnapshot.h"
#include "core/Clock.h"
#include "platform/Accessibility.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace quen {

struct ScreenContext {
  enum class Source { accessibility, screen, none };

  QString windowTitle;  // at most 160 characters
  QString fieldLabel;   // at most 120 characters
  QString nearby;       // one piece per line, at most 1200 characters
  Source source = Source::none;
  qint64 milliseconds = 0;
  bool cached = false;

  // "Accessibility", "Screenshot + OCR", "None".
  static QString sourceName(Source source);
  static std::optional<Source> sourceFromName(const QString& name);
  // "context via <source>, <n> chars, <ms> ms" and " (cached)" when cached.
  QString summary() const;
  friend bool operator==(const ScreenContext&, const ScreenContext&) = default;
};

class ContextReader {
 public:
  explicit ContextReader(Accessibility& accessibility, Clock& clock = Clock::system());

  // One walk's budgets and what it gathered.
  struct TextCollector {
    int limit = 0;
    std::chrono::milliseconds deadline{0};  // on the clock's monotonic time
    QString own;
    Element focused;
    int maxVisited = 0;
    int maxDepth = 0;
    int maxChildren = 0;
    QStringList lines;
    QSet<QString> seen;
    int total = 0;
    int visited = 0;

    // The lines joined with line feeds, cut to `limit` characters.
    QString joined() const;
  };

  // Drops U+FFFC, collapses white space to single spaces, keeps the first
  // `limit` characters.
  static QString clean(const QString& text, int limit);
  // The field's placeholder, description, name, else the text of the
  // element labelling it.
  static QString fieldLabel(const AccessibleElement& element);

  TextCollector nearbyCollector(const Element& field, const QString& own) const;
  TextCollector windowCollector(int limit) const;
  // Skips hidden elements; reads the text of elements that hold their own
  // (fields, labels, and in web pages paragraphs, sections, list items,
  // cells, links) whole, else walks their children.
  void visit(TextCollector& collector, const Element& element, const Element& skip, int depth) const;
  // `text` of `element` with each U+FFFC replaced by the text of the
  // embedded child it stands for (dropped where that is unclear, hidden,
  // the field or `skip`).
  QString withEmbedded(TextCollector& collector, const Element& element, const QString& text, const Element& skip,
                       int depth) const;
  static void add(TextCollector& collector, const QString& text);

  // The text around the field: its siblings first, then each ancestor's
  // other branches, up to the window.
  QString nearbyText(const Element& field, const QString& own) const;
  // The focused window of the process, read whole.
  std::pair<QString, ScreenContext::Source> readWindow(qint32 pid, const QString& title, int limit) const;
  // Everything around the snapshot's field.
  ScreenContext read(const FocusSnapshot& snapshot) const;

 private:
  Accessibility& accessibility_;
  Clock& clock_;
};

}  // namespace quen
