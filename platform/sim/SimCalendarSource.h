#pragma once
// A calendar that tests fill by hand.

#include "platform/CalendarSource.h"

namespace quen {

class SimCalendarSource : public CalendarSource {
  Q_OBJECT
 public:
  using CalendarSource::CalendarSource;

  Status status() override { return status_; }
  bool requestAccess() override;
  QList<CalendarEvent> events(const QDateTime& from, const QDateTime& to) override;

  void setStatus(Status status) { status_ = status; }
  // What `requestAccess` turns the status into.
  void setAnswer(Status answer) { answer_ = answer; }
  // Replaces the events and emits `changed`.
  void setEvents(QList<CalendarEvent> events);
  int reads() const { return reads_; }
  QStringList folders() override { return folders_; }
  // Records the folder; the status the next `requestAccess` gives stays.
  void addFolder(const QString& folder) override { folders_ << folder; }
  void setFolders(QStringList folders) { folders_ = std::move(folders); }

 private:
  Status status_ = Status::notDetermined;
  Status answer_ = Status::fullAccess;
  QList<CalendarEvent> events_;
  int reads_ = 0;
  QStringList folders_;
};

}  // namespace quen
