#include "platform/linux/IcsCalendarSource.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSettings>

#include <libical/ical.h>

#include <memory>

namespace quen {

namespace {

const QString askedKey = QStringLiteral("calendarAccessAsked");
const QString foldersKey = QStringLiteral("calendarFolders");
const QString ownKey = QStringLiteral("calendarOwnAddresses");

QStringList settingList(const QString& key) {
  const QVariant v = QSettings(QStringLiteral("Quenbrook"), QStringLiteral("Quenbrook")).value(key);
  return v.typeId() == QMetaType::QString ? QStringList{v.toString()} : v.toStringList();
}

QString bareAddress(const char* value) {
  return QString::fromUtf8(value ? value : "").remove(QStringLiteral("mailto:"), Qt::CaseInsensitive).trimmed().toLower();
}

// The .ics files in `folder` and its direct subfolders (vdir collections).
void collect(const QString& folder, QStringList& out) {
  QDirIterator it(folder, {QStringLiteral("*.ics")}, QDir::Files | QDir::Readable | QDir::NoDotAndDotDot);
  while (it.hasNext()) out << it.next();
  for (const QFileInfo& sub : QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QDirIterator inner(sub.filePath(), {QStringLiteral("*.ics")}, QDir::Files | QDir::NoDotAndDotDot);
    while (inner.hasNext()) out << inner.next();
  }
}

// The date and time of day as written, without a zone.
QString wallClock(icaltimetype t) { return QString::fromLatin1(icaltime_as_ical_string(t)).remove(u'Z'); }

struct Expansion {
  icalcomponent* event = nullptr;
  bool allDay = false;
  bool floating = false;
  const icaltimezone* zone = nullptr;  // the event's own zone (UTC when none)
  QSet<QString> overridden;  // instance starts, in that zone, replaced by their own components
  QDateTime from, to;
  CalendarEvent base;
  QList<CalendarEvent>* out = nullptr;
};

void addInstance(icalcomponent*, icaltime_span* span, void* data) {
  auto* x = static_cast<Expansion*>(data);
  if (!x->overridden.isEmpty() &&
      x->overridden.contains(wallClock(icaltime_from_timet_with_zone(span->start, x->allDay, x->zone))))
    return;
  const QDateTime utc = QDateTime::fromSecsSinceEpoch(span->start, Qt::UTC);
  CalendarEvent e = x->base;
  if (x->allDay) e.start = utc.date().startOfDay();
  else if (x->floating) e.start = QDateTime(utc.date(), utc.time());  // wall-clock time here
  else e.start = utc.toLocalTime();
  if (e.start >= x->from && e.start < x->to) x->out->append(e);
}

// The `key` values of `group` in a GLib key file (Evolution's sources).
QStringList keyFileValues(const QString& path, const QString& group, const QString& key) {
  QStringList out;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return out;
  bool inGroup = false;
  while (!file.atEnd()) {
    const QString line = QString::fromUtf8(file.readLine()).trimmed();
    if (line.startsWith(u'[')) {
      inGroup = line == u'[' + group + u']';
    } else if (inGroup && line.startsWith(key + u'=')) {
      const QString value = line.mid(key.size() + 1).trimmed();
      if (!value.isEmpty()) out << value;
    }
  }
  return out;
}

}  // namespace

QStringList IcsCalendarSource::identityAddresses(const QString& file) const {
  const QString sources = home_ + QStringLiteral("/.config/evolution/sources");
  QStringList out;
  // The user's mail identities stand for the user in every calendar.
  for (const QFileInfo& f : QDir(sources).entryInfoList({QStringLiteral("*.source")}, QDir::Files))
    out << keyFileValues(f.filePath(), QStringLiteral("Mail Identity"), QStringLiteral("Address"));
  // An Evolution calendar's folder is named by its source, which may name
  // the account's address.
  const QFileInfo info(file);
  if (info.fileName() == QLatin1String("calendar.ics") &&
      info.dir().absolutePath().startsWith(QDir(home_ + QStringLiteral("/.local/share/evolution/calendar")).absolutePath()))
    out << keyFileValues(sources + u'/' + info.dir().dirName() + QStringLiteral(".source"),
                         QStringLiteral("WebDAV Backend"), QStringLiteral("EmailAddress"));
  QStringList bare;
  for (const QString& a : out) bare << bareAddress(a.toUtf8().constData());
  return bare;
}

IcsCalendarSource::IcsCalendarSource(QString home, QObject* parent)
    : CalendarSource(parent), home_(home.isEmpty() ? QDir::homePath() : home) {
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] {
    watch();
    emit changed();
  });
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
    watch();
    emit changed();
  });
  if (QSettings(QStringLiteral("Quenbrook"), QStringLiteral("Quenbrook")).value(askedKey).toBool()) watch();
}

QStringList IcsCalendarSource::calendarFiles() const {
  QStringList files;
  QDirIterator evo(home_ + QStringLiteral("/.local/share/evolution/calendar"), QDir::Dirs | QDir::NoDotAndDotDot);
  while (evo.hasNext()) {
    const QString f = evo.next() + QStringLiteral("/calendar.ics");
    if (QFileInfo::exists(f)) files << f;
  }
  for (const QString& vdir : {QStringLiteral("/.calendars"), QStringLiteral("/.local/share/calendars")})
    collect(home_ + vdir, files);
  for (const QString& folder : settingList(foldersKey)) collect(folder, files);
  files.removeDuplicates();
  return files;
}

CalendarSource::Status IcsCalendarSource::status() {
  if (!QSettings(QStringLiteral("Quenbrook"), QStringLiteral("Quenbrook")).value(askedKey).toBool())
    return Status::notDetermined;
  for (const QString& folder : settingList(foldersKey))
    if (!QFileInfo(folder).isReadable()) return Status::denied;
  const QStringList files = calendarFiles();
  if (files.isEmpty()) return Status::notDetermined;
  for (const QString& f : files)
    if (QFileInfo(f).isReadable()) return Status::fullAccess;
  return Status::denied;
}

bool IcsCalendarSource::requestAccess() {
  QSettings(QStringLiteral("Quenbrook"), QStringLiteral("Quenbrook")).setValue(askedKey, true);
  watch();
  return status() == Status::fullAccess;
}

void IcsCalendarSource::watch() {
  if (!watcher_.files().isEmpty()) watcher_.removePaths(watcher_.files());
  if (!watcher_.directories().isEmpty()) watcher_.removePaths(watcher_.directories());
  QStringList paths = calendarFiles();
  for (const QString& f : QStringList(paths)) paths << QFileInfo(f).path();
  for (const QString& folder : settingList(foldersKey)) paths << folder;
  paths.removeDuplicates();
  QStringList existing;
  for (const QString& p : paths)
    if (QFileInfo::exists(p)) existing << p;
  if (!existing.isEmpty()) watcher_.addPaths(existing);
}

QList<CalendarEvent> IcsCalendarSource::events(const QDateTime& from, const QDateTime& to) {
  QList<CalendarEvent> out;
  QStringList own;
  for (const QString& a : settingList(ownKey)) own << bareAddress(a.toUtf8().constData());
  for (const QString& path : calendarFiles()) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) continue;
    out << parse(file.readAll(), from, to, own + identityAddresses(path));
  }
  return out;
}

QList<CalendarEvent> IcsCalendarSource::parse(const QByteArray& ics, const QDateTime& from, const QDateTime& to,
                                              const QStringList& ownAddresses) {
  QList<CalendarEvent> out;
  std::unique_ptr<icalcomponent, decltype(&icalcomponent_free)> root(icalparser_parse_string(ics.constData()),
                                                                      &icalcomponent_free);
  if (!root) return out;
  std::vector<icalcomponent*> events;
  if (icalcomponent_isa(root.get()) == ICAL_VEVENT_COMPONENT) events.push_back(root.get());
  for (icalcomponent* c = icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT); c;
       c = icalcomponent_get_next_component(root.get(), ICAL_VEVENT_COMPONENT))
    events.push_back(c);

  // Instances that a component of their own replaces, by UID.
  QHash<QString, QSet<QString>> overrides;
  for (icalcomponent* c : events)
    if (icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY))
      overrides[QString::fromUtf8(icalcomponent_get_uid(c) ? icalcomponent_get_uid(c) : "")].insert(
          wallClock(icalcomponent_get_recurrenceid(c)));

  const icaltimezone* utc = icaltimezone_get_utc_timezone();
  // Wide enough for all-day and floating events anywhere; the exact bounds
  // are checked on each instance.
  const icaltimetype start = icaltime_from_timet_with_zone(time_t(from.toSecsSinceEpoch() - 2 * 86400), 0, utc);
  const icaltimetype end = icaltime_from_timet_with_zone(time_t(to.toSecsSinceEpoch() + 2 * 86400), 0, utc);
  for (icalcomponent* c : events) {
    const icaltimetype dtstart = icalcomponent_get_dtstart(c);
    if (icaltime_is_null_time(dtstart)) continue;
    Expansion x;
    x.event = c;
    x.allDay = dtstart.is_date;
    x.floating = !dtstart.is_date && !icaltime_is_utc(dtstart) && !icaltime_get_timezone(dtstart);
    x.zone = icaltime_get_timezone(dtstart) ? icaltime_get_timezone(dtstart) : utc;
    x.from = from;
    x.to = to;
    x.out = &out;
    const bool isOverride = icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY) != nullptr;
    if (!isOverride) x.overridden = overrides.value(QString::fromUtf8(icalcomponent_get_uid(c) ? icalcomponent_get_uid(c) : ""));
    x.base.allDay = x.allDay;
    x.base.cancelled = icalcomponent_get_status(c) == ICAL_STATUS_CANCELLED;
    x.base.title = QString::fromUtf8(icalcomponent_get_summary(c) ? icalcomponent_get_summary(c) : "");
    QStringList own = ownAddresses;
    for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_ATTENDEE_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_ATTENDEE_PROPERTY)) {
      CalendarAttendee a;
      a.address = QString::fromUtf8(icalproperty_get_attendee(p) ? icalproperty_get_attendee(p) : "");
      if (icalparameter* cn = icalproperty_get_first_parameter(p, ICAL_CN_PARAMETER))
        a.name = QString::fromUtf8(icalparameter_get_cn(cn));
      if (icalparameter* st = icalproperty_get_first_parameter(p, ICAL_PARTSTAT_PARAMETER))
        a.declined = icalparameter_get_partstat(st) == ICAL_PARTSTAT_DECLINED;
      a.isMe = own.contains(bareAddress(icalproperty_get_attendee(p)));
      x.base.attendees << a;
    }
    icalcomponent_foreach_recurrence(c, start, end, addInstance, &x);
  }
  return out;
}

}  // namespace quen
