#include "platform/linux/IcsCalendarSource.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quen {
namespace {

// A weekly meeting kept in New York time, one moved instance, an all-day
// event, a cancelled event and an invitation the user declined.
const QByteArray calendar = R"(BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//Tests//EN
BEGIN:VTIMEZONE
TZID:America/New_York
BEGIN:DAYLIGHT
TZOFFSETFROM:-0500
TZOFFSETTO:-0400
DTSTART:19700308T020000
RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU
END:DAYLIGHT
BEGIN:STANDARD
TZOFFSETFROM:-0400
TZOFFSETTO:-0500
DTSTART:19701101T020000
RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU
END:STANDARD
END:VTIMEZONE
BEGIN:VEVENT
UID:weekly@test
DTSTART;TZID=America/New_York:20260401T090000
DTEND;TZID=America/New_York:20260401T093000
RRULE:FREQ=WEEKLY;COUNT=10
SUMMARY:Design review
ATTENDEE;CN=Ann Lee;PARTSTAT=ACCEPTED:mailto:ann@acme.com
ATTENDEE;CN=Me;PARTSTAT=ACCEPTED:mailto:Me@Quen.org
END:VEVENT
BEGIN:VEVENT
UID:weekly@test
RECURRENCE-ID;TZID=America/New_York:20260513T090000
DTSTART;TZID=America/New_York:20260514T100000
SUMMARY:Design review (moved)
END:VEVENT
BEGIN:VEVENT
UID:offsite@test
DTSTART;VALUE=DATE:20260510
DTEND;VALUE=DATE:20260511
SUMMARY:Offsite
END:VEVENT
BEGIN:VEVENT
UID:gone@test
DTSTART:20260511T100000Z
STATUS:CANCELLED
SUMMARY:Gone
END:VEVENT
BEGIN:VEVENT
UID:declined@test
DTSTART:20260511T150000Z
SUMMARY:Pitch
ATTENDEE;CN=Bo;PARTSTAT=DECLINED:mailto:bo@acme.com
END:VEVENT
END:VCALENDAR
)";

TEST(IcsCalendar, expandsRecurrenceConvertsZonesAndKeepsStatus) {
  const QByteArray oldTz = qgetenv("TZ");
  qputenv("TZ", "Europe/Berlin");
  const QDateTime from(QDate(2026, 5, 2), QTime(12, 0));
  const QDateTime to(QDate(2026, 5, 16), QTime(12, 0));
  QList<CalendarEvent> events = IcsCalendarSource::parse(calendar, from, to, {"me@quen.org"});
  std::stable_sort(events.begin(), events.end(), [](auto& a, auto& b) { return a.start < b.start; });
  QStringList seen;
  for (const CalendarEvent& e : events)
    seen << e.start.toString("ddd d MMM HH:mm ") + e.title + (e.allDay ? " all-day" : "") +
                (e.cancelled ? " cancelled" : "");
  // 09:00 in New York (UTC-4) is 15:00 in Berlin (UTC+2); 13 May is moved.
  EXPECT_EQ(seen, (QStringList{"Wed 6 May 15:00 Design review", "Sun 10 May 00:00 Offsite all-day",
                               "Mon 11 May 12:00 Gone cancelled", "Mon 11 May 17:00 Pitch",
                               "Thu 14 May 16:00 Design review (moved)"}));
  ASSERT_EQ(events[0].attendees.size(), 2);
  EXPECT_FALSE(events[0].attendees[0].isMe);
  EXPECT_TRUE(events[0].attendees[1].isMe);
  EXPECT_TRUE(events[3].attendees[0].declined);
  EXPECT_TRUE(IcsCalendarSource::parse("not a calendar", from, to, {}).isEmpty());
  if (oldTz.isNull()) qunsetenv("TZ");
  else qputenv("TZ", oldTz);
}

void writeFile(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(text);
}

TEST(IcsCalendar, evolutionsIdentitiesMarkTheUsersOwnAttendance) {
  QTemporaryDir home;
  const QByteArray invite = R"(BEGIN:VCALENDAR
VERSION:2.0
BEGIN:VEVENT
UID:invite@test
DTSTART:20260511T150000Z
SUMMARY:Pitch
ORGANIZER:mailto:boss@acme.com
ATTENDEE;PARTSTAT=DECLINED:mailto:me@work.com
ATTENDEE;PARTSTAT=ACCEPTED:mailto:me@dav.example
ATTENDEE;PARTSTAT=ACCEPTED:mailto:boss@acme.com
END:VEVENT
END:VCALENDAR
)";
  writeFile(home.filePath(".local/share/evolution/calendar/work-cal/calendar.ics"), invite);
  writeFile(home.filePath(".calendars/personal/invite.ics"), invite);
  const QString sources = home.filePath(".config/evolution/sources/");
  writeFile(sources + "mail.source", "[Data Source]\nDisplayName=Work\n\n[Mail Identity]\nAddress=Me@Work.com\nName=Me\n");
  writeFile(sources + "work-cal.source", "[Data Source]\nDisplayName=Team\n\n[WebDAV Backend]\nEmailAddress=me@dav.example\n");
  writeFile(sources + "other.source", "[Other]\nAddress=boss@acme.com\nEmailAddress=boss@acme.com\n");

  IcsCalendarSource source(home.path());
  QList<CalendarEvent> events =
      source.events(QDateTime(QDate(2026, 5, 10), QTime(0, 0), Qt::UTC), QDateTime(QDate(2026, 5, 12), QTime(0, 0), Qt::UTC));
  ASSERT_EQ(events.size(), 2);
  QMap<QString, QList<bool>> mine;  // by file kind
  for (const CalendarEvent& e : events) {
    QList<bool> flags;
    for (const CalendarAttendee& a : e.attendees) flags << a.isMe;
    mine[flags[1] ? "evolution" : "vdir"] = flags;
  }
  // The mail identity counts everywhere; the calendar account's address
  // only in its own calendar.
  EXPECT_EQ(mine["evolution"], (QList<bool>{true, true, false}));
  EXPECT_EQ(mine["vdir"], (QList<bool>{true, false, false}));
}

}  // namespace
}  // namespace quen
