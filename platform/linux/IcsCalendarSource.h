#pragma once
// Calendars kept as ICS files: Evolution's local calendars, vdir-style
// folders (one event per .ics file) under the user's home, and the folders
// the user adds ("calendarFolders"). Recurring events are expanded, times
// converted to local time. The user's own addresses ("calendarOwnAddresses",
// Evolution's mail identities, and the account address of an Evolution
// calendar where its source names one) mark which attendee is the user. A change to a watched file or folder emits
// `changed`. Main thread only.

#include "platform/CalendarSource.h"

#include <QFileSystemWatcher>
#include <QStringList>

namespace quen {

class IcsCalendarSource : public CalendarSource {
  Q_OBJECT
 public:
  // `home` null: the user's home folder.
  explicit IcsCalendarSource(QString home = QString(), QObject* parent = nullptr);

  Status status() override;
  bool requestAccess() override;
  QList<CalendarEvent> events(const QDateTime& from, const QDateTime& to) override;

  // The ICS files of every source, found afresh.
  QStringList calendarFiles() const;
  // The addresses that stand for the user in the calendar `file`, besides
  // the setting's, bare and lower-case.
  QStringList identityAddresses(const QString& file) const;
  // The occurrences in one calendar's text starting in [from, to).
  static QList<CalendarEvent> parse(const QByteArray& ics, const QDateTime& from, const QDateTime& to,
                                    const QStringList& ownAddresses);

 private:
  void watch();

  QString home_;
  QFileSystemWatcher watcher_;
};

}  // namespace quen
