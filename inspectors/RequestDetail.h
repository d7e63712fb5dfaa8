#pragma once
// Everything known of one recorded model request: a summary row (engine,
// mode, context, timings) and up to seven titled sections that close to a
// one-line preview, open alone with Alt+click (Ctrl+Alt+click where the
// window manager keeps Alt+click) or "Only this", and copy their text to
// the clipboard. Which sections are closed is one "|"-joined text of
// titles, "requestLogCollapsed", shared by every request. Main thread only.

#include "records/RequestLog.h"

#include <QAbstractButton>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace quen {

class LinkButton;

// The seven titles, in their order.
const QStringList& sectionTitles();
QSet<QString> collapsedSections(const QString& collapsedRaw);
// The set with `title` flipped, written sorted and joined by "|".
QString toggleSection(const QString& collapsedRaw, const QString& title);
// Every other title in their order, joined by "|".
QString showOnlySection(const QString& title);
// The titles shown for `entry`, in order.
QStringList shownSections(const LogEntry& entry);
// A section's text as shown and copied.
QString sectionBody(const LogEntry& entry, const QString& title);
// Seconds as "<whole milliseconds> ms".
QString millisecondsText(double seconds);

// The stored "requestLogCollapsed" ("" when absent).
QString readCollapsedRaw();
void writeCollapsedRaw(const QString& raw);

class DetailSection;

class RequestDetail : public QWidget {
  Q_OBJECT
 public:
  explicit RequestDetail(QWidget* parent = nullptr);

  // Shows `entry` with the sections closed by `collapsedRaw`.
  void setEntry(const LogEntry& entry, const QString& collapsedRaw);
  const LogEntry& entry() const { return entry_; }

  // The summary cells as label → value, in order.
  QList<std::pair<QString, QString>> cells() const;
  DetailSection* section(const QString& title) const;
  QList<DetailSection*> sections() const;
  QAbstractButton* openAllButton() const;

 signals:
  // The user opened or closed sections; the caller stores the text.
  void collapsedChanged(const QString& collapsedRaw);

 private:
  void rebuild();
  void setCollapsed(const QString& raw);

  LogEntry entry_;
  QString collapsedRaw_;
  QVBoxLayout* layout_;
  QWidget* content_ = nullptr;
};

// One titled block: the open-and-close header (chevron, title, preview
// while closed), "Only this" while open, "Copy", and the body while open.
class DetailSection : public QWidget {
  Q_OBJECT
 public:
  DetailSection(const QString& title, const QString& body, bool open, QWidget* parent = nullptr);

  QString title() const { return title_; }
  QString body() const { return body_; }
  bool isOpen() const { return open_; }
  QString preview() const;  // empty while open
  QAbstractButton* header() const { return header_; }
  QAbstractButton* onlyThisButton() const;  // null while closed
  QAbstractButton* copyButton() const;
  QLabel* bodyLabel() const { return bodyLabel_; }

 signals:
  void toggleRequested();
  void onlyThisRequested();

 private:
  QString title_;
  QString body_;
  bool open_;
  QAbstractButton* header_;
  LinkButton* onlyThis_ = nullptr;
  LinkButton* copy_;
  QLabel* bodyLabel_ = nullptr;
};

}  // namespace quen
