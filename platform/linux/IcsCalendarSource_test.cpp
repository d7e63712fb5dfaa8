#include "platform/linux/IcsCalendarSource.h"

#include "core/testing/TestModels.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <future>

#include <sys/stat.h>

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

// Sets the local zone for one test.
class LocalZone {
 public:
  explicit LocalZone(const char* zone) : old_(qgetenv("TZ")) { qputenv("TZ", zone); }
  ~LocalZone() {
    if (old_.isNull()) qunsetenv("TZ");
    else qputenv("TZ", old_);
  }

 private:
  QByteArray old_;
};

QStringList startsAndTitles(QList<CalendarEvent> events) {
  std::stable_sort(events.begin(), events.end(), [](auto& a, auto& b) { return a.start < b.start; });
  QStringList out;
  for (const CalendarEvent& e : events) out << e.start.toString("yyyy-MM-ddTHH:mm ") + e.title;
  return out;
}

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
  source.setReadWait(std::chrono::seconds(30));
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

// Occurrences that went on forever, or by the million, on the thread that
// asked: each event is expanded within the span, within the caps.
TEST(IcsCalendar, recurrenceIsBoundedByTheSpanAndTheCaps) {
  LocalZone zone("Europe/Berlin");
  const QByteArray every = R"(BEGIN:VCALENDAR
BEGIN:VEVENT
UID:counted@test
DTSTART:20000101T000000Z
RRULE:FREQ=SECONDLY;COUNT=2000000000
SUMMARY:Counted
END:VEVENT
BEGIN:VEVENT
UID:endless@test
DTSTART:20000101T000000Z
RRULE:FREQ=SECONDLY
SUMMARY:Endless
END:VEVENT
BEGIN:VEVENT
UID:daily@test
DTSTART:19900101T090000Z
RRULE:FREQ=DAILY
SUMMARY:Daily
END:VEVENT
END:VCALENDAR
)";
  const QDateTime from(QDate(2026, 5, 2), QTime(12, 0));
  const QDateTime to(QDate(2026, 5, 16), QTime(12, 0));
  const QList<CalendarEvent> events = IcsCalendarSource::parse(every, from, to, {});
  QMap<QString, QList<QDateTime>> byTitle;
  for (const CalendarEvent& e : events) byTitle[e.title] << e.start;
  // A count makes every earlier step count: walked as far as the cap.
  EXPECT_FALSE(byTitle.contains("Counted"));
  ASSERT_EQ(byTitle["Endless"].size(), IcsCalendarSource::maxInstances);
  EXPECT_EQ(byTitle["Endless"].front(), from);
  EXPECT_EQ(byTitle["Endless"].back(), from.addSecs(IcsCalendarSource::maxInstances - 1));
  // An ordinary rule from long ago starts near the span: all 14 days.
  ASSERT_EQ(byTitle["Daily"].size(), 14);
  EXPECT_EQ(byTitle["Daily"].front(), QDateTime(QDate(2026, 5, 3), QTime(11, 0)));
}

// A calendar that probes the cases the reference reads differently from a
// plain reading: a zoned RDATE, a floating event in the skipped hour, NUL
// bytes, and two calendars in one file.
const QByteArray awkward = QByteArray(R"(BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//Tests//EN
BEGIN:VEVENT
UID:rdate@test
DTSTART;TZID=Europe/Berlin:20250329T090000
RDATE;TZID=America/New_York:20250329T110000
SUMMARY:Extra date
END:VEVENT
BEGIN:VEVENT
UID:floating@test
DTSTART:20250330T023000
SUMMARY:Skipped hour
END:VEVENT
BEGIN:VEVENT
UID:weekly@test
DTSTART;TZID=America/New_York:20250324T100000
RRULE:FREQ=DAILY;COUNT=5
EXDATE;TZID=America/New_York:20250326T100000
SUMMARY:Stand-up
END:VEVENT
BEGIN:VEVENT
UID:nul@test
DTSTART:20250328T080000Z
SUMMARY:Before )") + QByteArray(1, '\0') + QByteArray(R"(after
END:VEVENT
END:VCALENDAR
BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//Tests//EN
BEGIN:VEVENT
UID:second@test
DTSTART:20250331T070000Z
SUMMARY:Second calendar
END:VEVENT
END:VCALENDAR
)");

TEST(IcsCalendar, zonesFloatingTimesAndDamagedFilesReadAsTheReferenceReadsThem) {
  LocalZone zone("Europe/Berlin");
  const QDateTime from(QDate(2025, 3, 23), QTime(0, 0));
  const QDateTime to(QDate(2025, 4, 2), QTime(0, 0));
  const QStringList ours = startsAndTitles(IcsCalendarSource::parse(awkward, from, to, {}));
  EXPECT_EQ(ours, (QStringList{"2025-03-24T15:00 Stand-up", "2025-03-25T15:00 Stand-up", "2025-03-27T15:00 Stand-up",
                               "2025-03-28T09:00 Before after", "2025-03-28T15:00 Stand-up",
                               "2025-03-29T09:00 Extra date", "2025-03-29T16:00 Extra date",
                               "2025-03-30T03:30 Skipped hour", "2025-03-31T09:00 Second calendar"}));

  // The reference: Python's icalendar with recurring_ical_events, times
  // put into the same zone (a floating time as it reads here).
  QTemporaryDir dir;
  QFile file(dir.filePath("awkward.ics"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(awkward);
  file.close();
  const char* script = R"(
import sys, datetime, zoneinfo, icalendar, recurring_ical_events
here = zoneinfo.ZoneInfo("Europe/Berlin")
text = open(sys.argv[1], "rb").read()
out = []
for cal in icalendar.Calendar.from_ical(text, multiple=True):
    for e in recurring_ical_events.of(cal).between(datetime.datetime(2025, 3, 23), datetime.datetime(2025, 4, 2)):
        t = e["DTSTART"].dt
        t = t.replace(tzinfo=here) if t.tzinfo is None else t.astimezone(here)
        t = t.astimezone(datetime.timezone.utc).astimezone(here)
        out.append(t.strftime("%Y-%m-%dT%H:%M ") + str(e.get("SUMMARY")).replace(chr(0), ""))
print(chr(10).join(sorted(out)))
)";
  QProcess python;
  python.start(testing::venvPython(), {"-c", script, file.fileName()});
  ASSERT_TRUE(python.waitForFinished(60000));
  ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  const QStringList reference = QString::fromUtf8(python.readAllStandardOutput()).trimmed().split(u'\n');
  QStringList sorted = ours;
  sorted.sort();
  EXPECT_EQ(sorted, reference) << sorted.join(" | ").toStdString() << "\n" << reference.join(" | ").toStdString();
}

TEST(IcsCalendar, anUnfinishedCalendarKeepsItsFinishedEvents) {
  LocalZone zone("UTC");
  const QDateTime from(QDate(2025, 3, 28), QTime(0, 0));
  const QDateTime to(QDate(2025, 3, 31), QTime(0, 0));
  struct Case {
    const char* name;
    QByteArray text;
    QStringList events;
  } cases[] = {
      {"no END:VCALENDAR",
       "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:a\r\nDTSTART:20250329T110000Z\r\nSUMMARY:A\r\nEND:VEVENT\r\n",
       {"2025-03-29T11:00 A"}},
      {"an unfinished last event",
       "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:a\nDTSTART:20250329T110000Z\nSUMMARY:A\nEND:VEVENT\n"
       "BEGIN:VEVENT\nUID:b\nDTSTART:20250329T120000Z\nSUMMARY:B\n",
       {"2025-03-29T11:00 A"}},
      {"a second calendar begun inside the first",
       "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:a\nDTSTART:20250329T110000Z\nSUMMARY:A\nEND:VEVENT\n"
       "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:b\nDTSTART:20250329T120000Z\nSUMMARY:B\nEND:VEVENT\nEND:VCALENDAR\n",
       {"2025-03-29T11:00 A", "2025-03-29T12:00 B"}},
      {"bare events", "BEGIN:VEVENT\nUID:a\nDTSTART:20250329T110000Z\nSUMMARY:A\nEND:VEVENT\n", {"2025-03-29T11:00 A"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(startsAndTitles(IcsCalendarSource::parse(c.text, from, to, {})), c.events) << c.name;
  }
}

class IcsCalendarSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.filePath("config"));
    path = home.filePath(".calendars/personal/one.ics");
    writeFile(path, event("First"));
  }
  static QByteArray event(const QByteArray& title) {
    return "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:x\nDTSTART:20260511T150000Z\nSUMMARY:" + title +
           "\nEND:VEVENT\nEND:VCALENDAR\n";
  }
  static void writeFile(const QString& path, const QByteArray& text, const QDateTime& modified = {}) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    f.flush();
    if (modified.isValid()) {
      ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
    }
  }
  QStringList titles(IcsCalendarSource& source) {
    QStringList out;
    for (const CalendarEvent& e : source.events(from, to)) out << e.title;
    return out;
  }

  QTemporaryDir home;
  QString path;
  const QDateTime from{QDate(2026, 5, 10), QTime(0, 0), Qt::UTC};
  const QDateTime to{QDate(2026, 5, 12), QTime(0, 0), Qt::UTC};
};

TEST_F(IcsCalendarSourceTest, FilesAreReadAgainOnlyWhenTheirTimeOrSizeChanges) {
  IcsCalendarSource source(home.path());
  source.setReadWait(std::chrono::seconds(30));
  EXPECT_EQ(titles(source), QStringList{"First"});
  const QDateTime modified = QFileInfo(path).lastModified();
  // Same size, same time: still the parsed copy.
  writeFile(path, event("Other"), modified);
  EXPECT_EQ(titles(source), QStringList{"First"});
  writeFile(path, event("Longer"), modified);
  EXPECT_EQ(titles(source), QStringList{"Longer"});
  writeFile(path, event("Latest"), modified.addSecs(5));
  EXPECT_EQ(titles(source), QStringList{"Latest"});
}

TEST_F(IcsCalendarSourceTest, ARequestNeverWaitsForASlowReadAndHearsWhenItIsDone) {
  IcsCalendarSource source(home.path());
  source.setReadWait(std::chrono::milliseconds(20));
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<QThread*> readOn;
  bool first = true;
  source.setBeforeRead([&, released] {
    if (!first) return;
    first = false;
    readOn.set_value(QThread::currentThread());
    released.wait();
  });
  QSignalSpy changed(&source, &CalendarSource::changed);
  // The read is held back; the request goes on with what there is.
  EXPECT_TRUE(titles(source).isEmpty());
  EXPECT_NE(readOn.get_future().get(), QThread::currentThread());
  release.set_value();
  ASSERT_TRUE(changed.wait(30000));
  source.setReadWait(std::chrono::seconds(30));
  EXPECT_EQ(titles(source), QStringList{"First"});
  // A non-regular file is never read (a FIFO would block the read for good).
  ASSERT_EQ(::mkfifo(QFile::encodeName(home.filePath(".calendars/personal/fifo.ics")).constData(), 0600), 0);
  EXPECT_EQ(titles(source), QStringList{"First"});
}

}  // namespace
}  // namespace quen
