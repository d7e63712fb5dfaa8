#pragma once
// The user's calendars: their events in a time span, whether they can be
// read, and a notice when they change. The real layer reads ICS files;
// platform/sim/ is set by tests. Main thread only.

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

namespace quen {

struct CalendarAttendee {
  QString address;  // as the calendar gives it, e.g. "mailto:ann@example.com"
  QString name;
  bool isMe = false;
  bool declined = false;
};

// One occurrence of an event (a recurring event gives one per occurrence).
struct CalendarEvent {
  QDateTime start;  // for an all-day event, the start of its day here
  bool allDay = false;
  bool cancelled = false;
  QString title;
  QList<CalendarAttendee> attendees;
};

class CalendarSource : public QObject {
  Q_OBJECT
 public:
  // notDetermined: no calendar found or never asked; fullAccess: readable;
  // denied: a chosen calendar cannot be read.
  enum class Status { notDetermined, denied, fullAccess };

  using QObject::QObject;

  virtual Status status() = 0;
  // Looks for calendars and makes them the ones read; whether any can be.
  virtual bool requestAccess() = 0;
  // The occurrences starting in [from, to), in the calendars' order.
  virtual QList<CalendarEvent> events(const QDateTime& from, const QDateTime& to) = 0;
  // Where calendars are looked for; none when the source has no folders.
  virtual QStringList folders() { return {}; }
  // Looks in `folder` too from now on.
  virtual void addFolder(const QString& folder) { Q_UNUSED(folder); }

 signals:
  void changed();
};

}  // namespace quen
