#include "platform/sim/SimCalendarSource.h"

namespace quen {

bool SimCalendarSource::requestAccess() {
  status_ = answer_;
  return status_ == Status::fullAccess;
}

QList<CalendarEvent> SimCalendarSource::events(const QDateTime& from, const QDateTime& to) {
  ++reads_;
  QList<CalendarEvent> out;
  for (const CalendarEvent& e : events_)
    if (e.start >= from && e.start < to) out << e;
  return out;
}

void SimCalendarSource::setEvents(QList<CalendarEvent> events) {
  events_ = std::move(events);
  emit changed();
}

}  // namespace quen
