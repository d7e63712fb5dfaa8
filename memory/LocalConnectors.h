#pragma once
// The connected facts of a request: the user's About me text and one line
// of calendar events from the last and the next seven days, each event with
// an identifier ("c1", ...) the model may cite. The line is kept for a
// minute, and read again at once after the calendars change. Main thread.

#include "core/Clock.h"
#include "platform/CalendarSource.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>

#include <optional>
#include <utility>

namespace quen {

class LocalConnectors : public QObject {
  Q_OBJECT
 public:
  struct CalendarState {
    // `notFound`: switching on found no calendar file, so the switch stayed
    // off; `denied` after a switch-on: calendar files that cannot be read.
    enum class Kind { on, off, needsAccess, denied, notFound };
    Kind kind = Kind::off;
    int events = 0;  // with `on`: the events found in the fourteen days
    friend bool operator==(const CalendarState& a, const CalendarState& b) {
      return a.kind == b.kind && (a.kind != Kind::on || a.events == b.events);
    }
  };

  struct Row {
    QDateTime start;
    bool allDay = false;
    QString summary;  // the quoted title and attendees, at most 380 characters
    QString name;     // a short name for the facts, at most 40 characters
    friend bool operator==(const Row&, const Row&) = default;
  };

  static constexpr qint64 windowSeconds = 604800;
  static constexpr qint64 cacheSeconds = 60;

  LocalConnectors(CalendarSource& source, Clock& clock = Clock::system(), QObject* parent = nullptr);

  // "About me: ..." and the calendar line, each when not empty, joined by a
  // line feed.
  QString connectedLines(const QString& aboutMe);
  QString calendarLine(const QDateTime& now);
  void refreshState();
  // Asks for access when switching on without it; stores the switch. A
  // refused switch-on is kept as the state (`notFound`, `denied`) until the
  // next switch.
  void setCalendarEnabled(bool on);
  // The folders the calendars are looked for in, and adding one (which
  // then tries to switch the calendar on).
  QStringList calendarFolders() const { return source_.folders(); }
  void addCalendarFolder(const QString& folder);

  bool calendarEnabled() const { return calendarEnabled_; }
  // Changes only the property: nothing is stored or asked.
  void assignCalendarEnabled(bool on);
  CalendarState calendarState() const { return calendarState_; }
  const QMap<QString, QString>& cachedFacts() const { return cachedFacts_; }

  std::vector<Row> fetchRows(const QDateTime& now);
  static std::optional<Row> makeRow(const CalendarEvent& event);
  static std::pair<QString, QMap<QString, QString>> formatCalendar(const std::vector<Row>& rows, const QDateTime& now);

 signals:
  void calendarStateChanged();
  void calendarEnabledChanged();

 private:
  void setState(CalendarState state);

  CalendarSource& source_;
  Clock& clock_;
  bool calendarEnabled_ = false;
  std::optional<CalendarState::Kind> refusal_;
  CalendarState calendarState_;
  QString cachedLine_;
  QMap<QString, QString> cachedFacts_;
  QDateTime cachedAt_;  // invalid: never, or to be read again
};

}  // namespace quen
