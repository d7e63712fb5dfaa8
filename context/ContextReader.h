#pragma once
// Reads what is visible around the focused field through the accessibility
// tree: the front window's title, a label for the field and the text of the
// surrounding interface. Where the tree holds little, and the user allows
// it, the text is read from a picture of the window instead. Recent reads
// of a window are cached. Counting is in user-perceived characters
// throughout. Main thread only; every read is bounded by its deadline and
// the per-call time-outs.

#include "context/FocusSnapshot.h"
#include "context/ScreenText.h"
#include "core/Clock.h"
#include "platform/Accessibility.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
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

// Recent reads by window ("<pid>|<title>"): a read from the screen is
// reused for 10 s, any other for 4 s, an empty one included. Each reader
// keeps one; the suggestion pipeline's reader is the process's. Main thread
// only.
class ContextCache {
 public:
  struct Cached {
    std::chrono::milliseconds at{0};  // on a clock's monotonic time
    QString nearby;
    ScreenContext::Source source = ScreenContext::Source::none;
  };

  static constexpr std::chrono::milliseconds screenLifetime{10000};
  static constexpr std::chrono::milliseconds otherLifetime{4000};

  // The entry under `key` while it is fresh at `now`.
  std::optional<Cached> fresh(const QString& key, std::chrono::milliseconds now) const;
  // Replaces any entry under `key`.
  void store(const QString& key, Cached entry);

 private:
  QHash<QString, Cached> entries_;
};

class ContextReader {
 public:
  // Without `screen` nothing is read from window pictures.
  explicit ContextReader(Accessibility& accessibility, Clock& clock = Clock::system(), ScreenCapture* screen = nullptr);

  // User defaults: "screenContextEnabled" (unset counts as on) and the
  // user's consent to pictures of other applications' windows, which the
  // screen permission grants.
  static QString screenContextKey() { return QStringLiteral("screenContextEnabled"); }
  static QString screenConsentKey() { return QStringLiteral("screenCaptureAllowed"); }
  // Both defaults hold and there is a capture layer.
  bool screenTextAllowed() const;
  // X11 asks nobody: the user's request is the consent, recorded here.
  static void requestScreenAccess();

  // The lines nearest the caret in the window under it, read quickly, from
  // a fresh reading of its picture; none while the picture is being read
  // (a reading starts when none is fresh or under way). Rectangles are
  // bottom-left-origin screen coordinates.
  std::optional<QString> fieldScreenText(qint32 pid, const std::optional<QRectF>& fieldRect,
                                         const std::optional<QRectF>& caretRect, const QString& own) const;
  // The window with `title` (else the application's largest), read
  // carefully, in reading order; `done` gets it on the main thread once the
  // picture is read (at once when there is nothing to read).
  void windowScreenText(qint32 pid, const QString& title, int limit,
                        std::function<void(std::optional<QString>)> done) const;
  // Waits for the pictures being read and takes their text. For tests.
  void settleScreenText() const;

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
  // The focused window of the process, read whole (or from its picture),
  // to `done` on the main thread: at once, or once its picture is read.
  void readWindow(qint32 pid, const QString& title, int limit,
                  std::function<void(QString, ScreenContext::Source)> done) const;
  // Everything around the snapshot's field; a fresh cached read of the
  // same window gives its text again.
  ScreenContext read(const FocusSnapshot& snapshot) const;

 private:
  // Lines of a fresh reading of `window`'s picture in screen points; none
  // while it is being read.
  std::optional<std::vector<RecognisedLine>> recognisedLines(const CapturableWindow& window, bool accurate) const;
  ScreenReadings& readings() const;

  Accessibility& accessibility_;
  Clock& clock_;
  ScreenCapture* screen_;
  mutable ContextCache cache_;
  mutable std::unique_ptr<ScreenReadings> readings_;
  // Set by a field read that found the picture still being read: the read
  // is then not cached, so the next one takes the picture's text.
  mutable bool screenPending_ = false;
};

}  // namespace quen
