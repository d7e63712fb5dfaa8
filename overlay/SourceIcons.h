#pragma once
// The row of icons naming the context a suggestion drew on, and the helpers
// the cards share: duplicate removal, application icons and text widths.
// Main thread only.

#include "records/ContextSource.h"

#include <QFont>
#include <QIcon>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace quen {

// The symbol drawn for a source kind without an application icon.
QString symbolName(ContextSource::Kind kind);

// The sources without repeats: a source's key is its bundle identifier, or
// its kind's symbol when it has none; the first of each key stays, in order.
std::vector<ContextSource> uniqueSources(const std::vector<ContextSource>& sources);

// The icon of the application with that identifier (its desktop entry's
// Icon), or none. Found icons are kept for the process; misses are asked
// again next time.
std::optional<QIcon> appIcon(const QString& bundleID);
// Replaces how an identifier is turned into an icon (tests); the cache is
// emptied. An empty function restores the desktop-entry lookup.
void setAppIconLookup(std::function<std::optional<QIcon>(const QString&)> lookup);

// Width of the widest line of `text` in `font`, rounded up plus 2, at most
// `limit`. An empty text measures 2.
qreal fittedTextWidth(const QString& text, const QFont& font, qreal limit);

class SourceIcons : public QWidget {
  Q_OBJECT
 public:
  SourceIcons(const std::vector<ContextSource>& sources, bool compact, QWidget* parent = nullptr);

  bool compact() const { return compact_; }
  // What each icon shows, in order: "app:<bundle id>" or the symbol name.
  QStringList shown() const { return shown_; }

 private:
  bool compact_;
  QStringList shown_;
};

}  // namespace quen
