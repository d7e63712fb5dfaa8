#pragma once
// Calendars kept as ICS files: Evolution's local calendars, vdir-style
// folders (one event per .ics file) under the user's home, and the folders
// the user adds ("calendarFolders"). Recurring events are expanded within
// the span asked for, at most `maxInstances` occurrences and `maxSteps`
// recurrence steps per event; times are converted to local time. The user's
// own addresses ("calendarOwnAddresses", Evolution's mail identities, and
// the account address of an Evolution calendar where its source names one)
// mark which attendee is the user. A change to a watched file or folder
// emits `changed`.
//
// Files are read on a thread of their own and kept parsed until their
// modification time or size changes. `events` waits for that thread at most
// `readWait`; a later answer than that gives the last one read, and
// `changed` follows once the new one is there. Damaged parts of a file
// (NUL bytes, an unfinished calendar or event, several calendars in one
// file) are read around, and what was left out is logged.
//
// Main thread only, except `parse`.

#include "platform/CalendarSource.h"

#include <QFileSystemWatcher>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

namespace quen {

class IcsCalendarSource : public CalendarSource {
  Q_OBJECT
 public:
  static constexpr int maxInstances = 1000;       // occurrences of one event in one span
  static constexpr int maxSteps = 200000;         // recurrence steps of one event in one span
  static constexpr qint64 maxFileBytes = 64 * 1024 * 1024;

  // `home` null: the user's home folder.
  explicit IcsCalendarSource(QString home = QString(), QObject* parent = nullptr);
  ~IcsCalendarSource() override;

  Status status() override;
  bool requestAccess() override;
  QList<CalendarEvent> events(const QDateTime& from, const QDateTime& to) override;

  // How long `events` waits for the reading thread (100 ms unless set).
  void setReadWait(std::chrono::milliseconds wait) { readWait_ = wait; }
  // Tests: runs on the reading thread before each read.
  void setBeforeRead(std::function<void()> f);

  // The folders read, in order: Evolution's local calendars, the vdir
  // folders ~/.calendars and $XDG_DATA_HOME/calendars, then the folders the
  // user added. `home` empty: the user's home and XDG_DATA_HOME.
  static QStringList calendarFolders(const QString& home = QString());
  // The ICS files in those folders and their direct subfolders.
  static QStringList calendarFiles(const QString& home);
  // Whether calendar files were found and whether one can be read.
  static Status filesStatus(const QString& home = QString());
  // Adds `folder` to the "calendarFolders" setting (once).
  static void addUserFolder(const QString& folder);

  // The ICS files of every source, found afresh.
  QStringList calendarFiles() const { return calendarFiles(explicitHome_ ? home_ : QString()); }
  QStringList folders() override { return calendarFolders(explicitHome_ ? home_ : QString()); }
  void addFolder(const QString& folder) override;
  // The addresses that stand for the user in the calendar `file`, besides
  // the setting's, bare and lower-case.
  QStringList identityAddresses(const QString& file) const;
  // The occurrences in one calendar's text starting in [from, to). Any
  // thread.
  static QList<CalendarEvent> parse(const QByteArray& ics, const QDateTime& from, const QDateTime& to,
                                    const QStringList& ownAddresses);

  struct Reader;

 private:
  void watch();

  QString home_;
  bool explicitHome_;
  QFileSystemWatcher watcher_;
  std::chrono::milliseconds readWait_{100};
  std::shared_ptr<Reader> reader_;
};

}  // namespace quen
