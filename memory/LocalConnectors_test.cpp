#include "memory/LocalConnectors.h"

#include "platform/sim/SimCalendarSource.h"
#include "records/UserDefaults.h"
#include "records/testing/RecordsFixture.h"

#include <gtest/gtest.h>

namespace quen {
namespace {

using namespace std::chrono_literals;

// Saturday 9 May 2026, noon here.
const QDateTime noon(QDate(2026, 5, 9), QTime(12, 0));

CalendarEvent event(const QString& title, const QDateTime& start, QList<CalendarAttendee> attendees = {}) {
  CalendarEvent e;
  e.title = title;
  e.start = start;
  e.attendees = std::move(attendees);
  return e;
}

CalendarEvent allDay(const QString& title, QDate day) {
  CalendarEvent e = event(title, day.startOfDay());
  e.allDay = true;
  return e;
}

std::vector<LocalConnectors::Row> rowsOf(const QList<CalendarEvent>& events) {
  std::vector<LocalConnectors::Row> rows;
  for (const CalendarEvent& e : events)
    if (auto r = LocalConnectors::makeRow(e)) rows.push_back(*r);
  return rows;
}

TEST(CalendarRows, attendeesAreNamedByNameOrAddressWithTheirDomain) {
  struct Case {
    CalendarEvent event;
    std::optional<QString> summary;  // none: no row
    QString name;
  };
  const CalendarAttendee me{"mailto:me@quen.org", "Me", true, false};
  const CalendarAttendee ann{"mailto:Ann.Lee@Acme.com", "  Ann   Lee ", false, false};
  const CalendarAttendee bo{"mailto:bo@gmail.com", "bo@gmail.com", false, false};
  const CalendarAttendee cy{"mailto:cy@acme.com", "", false, true};
  const CalendarAttendee dee{"mailto:dee@lab.example", "Dee", false, false};
  const CalendarAttendee eve{"eve", "", false, false};
  const CalendarAttendee fay{"mailto:fay@outlook.com", "Fay", false, false};
  CalendarEvent cancelled = event("Standup", noon, {ann});
  cancelled.cancelled = true;
  const std::vector<Case> cases = {
      {event(" Design\nreview ", noon, {me, ann, bo}), "\"Design review\" with Ann Lee (acme.com), bo", "Design review"},
      {event("", noon, {cy, dee}), "Meeting with Dee (lab.example)", "Meeting with Dee (lab.example)"},
      {event("", noon, {me, cy}), std::nullopt, ""},
      {cancelled, std::nullopt, ""},
      {event("Offsite", noon), "\"Offsite\"", "Offsite"},
      // Four named at most, counted after the filter.
      {event("Sync", noon, {cy, ann, bo, dee, eve, fay}),
       "\"Sync\" with Ann Lee (acme.com), bo, Dee (lab.example), eve", "Sync"},
      {event(QString(50, u'x'), noon), u'"' + QString(50, u'x') + u'"', QString(40, u'x')},
  };
  for (const Case& c : cases) {
    const auto row = LocalConnectors::makeRow(c.event);
    ASSERT_EQ(row.has_value(), c.summary.has_value()) << c.event.title.toStdString();
    if (!row) continue;
    EXPECT_EQ(row->summary, *c.summary);
    EXPECT_EQ(row->name, c.name);
  }
  CalendarEvent longOne = event(QString(500, u'y'), noon);
  EXPECT_EQ(LocalConnectors::makeRow(longOne)->summary.size(), 380);
}

TEST(CalendarLine, sectionsBoundsAndNumbering) {
  const QList<CalendarEvent> events = {
      event("Standup", noon.addDays(-1)),                       // Thu, recent
      event("Lunch", noon.addSecs(-3600)),                      // an hour ago: recent, today
      allDay("Offsite", QDate(2026, 5, 9)),                     // all day today: upcoming
      event("Design review", noon.addSecs(7200), {{"mailto:ann@acme.com", "Ann Lee"}}),
      allDay("Holiday", QDate(2026, 5, 10)),
      event("Now", noon),                                       // starts now: upcoming
      event("Too far", noon.addSecs(LocalConnectors::windowSeconds)),
      event("Week ago", noon.addSecs(-LocalConnectors::windowSeconds)),
  };
  std::vector<LocalConnectors::Row> rows = rowsOf(events);
  std::stable_sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.start < b.start; });
  const auto [line, facts] = LocalConnectors::formatCalendar(rows, noon);
  EXPECT_EQ(line,
            "Calendar: Upcoming - [c1] Sat 9 May all day (today) \"Offsite\"; [c2] Sat 9 May 12:00 (today) \"Now\"; "
            "[c3] Sat 9 May 14:00 (today) \"Design review\" with Ann Lee (acme.com); "
            "[c4] Sun 10 May all day (tomorrow) \"Holiday\". "
            "Recent - [c5] Sat 9 May (today) \"Lunch\"; [c6] Fri 8 May \"Standup\"; [c7] Sat 2 May \"Week ago\".");
  EXPECT_EQ(facts.value("c3"), "Design review");
  EXPECT_EQ(facts.size(), 7);
}

TEST(CalendarLine, keepsTheEightSoonestAndTheThreeLatest) {
  QList<CalendarEvent> events;
  for (int i = 1; i <= 10; ++i) events << event(QStringLiteral("Up %1").arg(i), noon.addSecs(i * 3600));
  for (int i = 1; i <= 4; ++i) events << event(QStringLiteral("Past %1").arg(i), noon.addSecs(-i * 86400));
  std::vector<LocalConnectors::Row> rows = rowsOf(events);
  std::stable_sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.start < b.start; });
  const auto [line, facts] = LocalConnectors::formatCalendar(rows, noon);
  EXPECT_EQ(facts.value("c1"), "Up 1");
  EXPECT_EQ(facts.value("c8"), "Up 8");
  EXPECT_EQ(facts.value("c9"), "Past 1");
  EXPECT_EQ(facts.value("c11"), "Past 3");
  EXPECT_EQ(facts.size(), 11);
  EXPECT_FALSE(line.contains("Up 9"));

  const auto [pastOnly, _] = LocalConnectors::formatCalendar(rowsOf({event("Standup", noon.addDays(-1))}), noon);
  EXPECT_EQ(pastOnly, "Calendar: Recent - [c1] Fri 8 May \"Standup\".");
  EXPECT_EQ(LocalConnectors::formatCalendar({}, noon).first, "");
}

class LocalConnectorsTest : public testing::RecordsTest {
 protected:
  ManualClock clock{noon};
  SimCalendarSource source;
};

TEST_F(LocalConnectorsTest, offUntilSwitchedOnThenCachedForAMinute) {
  LocalConnectors c(source, clock);
  EXPECT_EQ(c.calendarState().kind, LocalConnectors::CalendarState::Kind::off);
  EXPECT_EQ(c.connectedLines(" I  write\nbooks "), "About me: I write books");
  EXPECT_EQ(c.connectedLines(""), "");

  source.setAnswer(CalendarSource::Status::denied);
  c.setCalendarEnabled(true);  // refused: stays off
  EXPECT_FALSE(c.calendarEnabled());
  EXPECT_FALSE(readBoolDefault("connectorCalendarEnabled", true));

  source.setAnswer(CalendarSource::Status::fullAccess);
  c.setCalendarEnabled(true);
  EXPECT_TRUE(readBoolDefault("connectorCalendarEnabled", false));
  EXPECT_EQ(c.calendarState(), (LocalConnectors::CalendarState{LocalConnectors::CalendarState::Kind::on, 0}));
  EXPECT_EQ(c.connectedLines(""), "");  // no events

  source.setEvents({event("Standup", noon.addSecs(600))});  // a change: read again at once
  EXPECT_EQ(c.connectedLines("Writer"), "About me: Writer\nCalendar: Upcoming - [c1] Sat 9 May 12:10 (today) \"Standup\".");
  EXPECT_EQ(c.calendarState().events, 1);
  const int reads = source.reads();
  clock.advance(59s);
  c.connectedLines("");
  EXPECT_EQ(source.reads(), reads);
  clock.advance(1s);
  c.connectedLines("");
  EXPECT_EQ(source.reads(), reads + 1);

  // A connector made later reads the stored switch.
  EXPECT_TRUE(LocalConnectors(source, clock).calendarEnabled());
  source.setStatus(CalendarSource::Status::denied);
  c.refreshState();
  EXPECT_EQ(c.calendarState().kind, LocalConnectors::CalendarState::Kind::denied);
  EXPECT_EQ(c.calendarLine(clock.now()), "");
}

}  // namespace
}  // namespace quen
