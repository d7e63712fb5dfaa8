#include "platform/linux/IcsCalendarSource.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSettings>

#include "core/AtomicFile.h"
#include "core/Logging.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <libical/ical.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quen {

namespace {

const QString askedKey = QStringLiteral("calendarAccessAsked");
const QString foldersKey = QStringLiteral("calendarFolders");
const QString ownKey = QStringLiteral("calendarOwnAddresses");

QStringList settingList(const QString& key) {
  const QVariant v = QSettings(QStringLiteral("Quenbrook"), QStringLiteral("Quenbrook")).value(key);
  return v.typeId() == QMetaType::QString ? QStringList{v.toString()} : v.toStringList();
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

const QLoggingCategory& calendarLog() { return logCategory("calendar"); }

using Component = std::unique_ptr<icalcomponent, decltype(&icalcomponent_free)>;

bool startsWithNoCase(const QByteArray& line, const char* prefix) {
  const qsizetype n = qsizetype(std::strlen(prefix));
  return line.size() >= n && qstrnicmp(line.constData(), prefix, n) == 0;
}

// The calendars of one file's text, each whole: NUL bytes are dropped, an
// unfinished calendar is closed (an unfinished component in it left out),
// and several calendars in one file are read one by one. A text of bare
// events is read as one calendar. What was left out goes to `skipped`.
QList<QByteArray> calendarTexts(QByteArray text, QStringList& skipped) {
  if (const qsizetype nuls = text.count('\0')) {
    text.replace(QByteArray(1, '\0'), QByteArray());
    skipped << QStringLiteral("%1 NUL byte(s)").arg(nuls);
  }
  QList<QByteArray> out;
  QByteArray current;
  bool open = false;
  int depth = 0;                 // components open inside the calendar
  qsizetype childStart = -1;     // where the open top-level component began
  QByteArray childName;
  const auto close = [&](bool finished) {
    if (!finished) {
      if (depth > 0 && childStart >= 0) {
        current.truncate(childStart);
        skipped << QStringLiteral("an unfinished %1").arg(QString::fromLatin1(childName));
      }
      skipped << QStringLiteral("a missing END:VCALENDAR");
      current += "END:VCALENDAR\r\n";
    }
    out << current;
    current.clear();
    open = false;
    depth = 0;
    childStart = -1;
  };
  bool sawCalendar = false;
  for (QByteArray line : text.split('\n')) {
    if (line.endsWith('\r')) line.chop(1);
    if (startsWithNoCase(line, "BEGIN:VCALENDAR")) {
      if (open) close(false);
      open = sawCalendar = true;
      current = line + "\r\n";
      continue;
    }
    if (!open) {
      if (!sawCalendar) current += line + "\r\n";  // bare components, read as they are
      continue;
    }
    if (startsWithNoCase(line, "END:VCALENDAR")) {
      if (depth > 0) {
        current.truncate(childStart);
        skipped << QStringLiteral("an unfinished %1").arg(QString::fromLatin1(childName));
      }
      current += line + "\r\n";
      depth = 0;
      close(true);
      continue;
    }
    if (startsWithNoCase(line, "BEGIN:")) {
      if (depth == 0) {
        childStart = current.size();
        childName = line.mid(6).trimmed().toUpper();
      }
      ++depth;
    } else if (startsWithNoCase(line, "END:") && depth > 0) {
      --depth;
    }
    current += line + "\r\n";
  }
  if (open) close(false);
  else if (!sawCalendar && !current.trimmed().isEmpty()) out << current;
  return out;
}

// The zone a TZID names: the calendar's own definition, else the built-in.
icaltimezone* zoneNamed(icalcomponent* calendar, const char* tzid) {
  if (!tzid || !*tzid) return nullptr;
  if (calendar && icalcomponent_isa(calendar) == ICAL_VCALENDAR_COMPONENT)
    if (icaltimezone* own = icalcomponent_get_timezone(calendar, tzid)) return own;
  if (icaltimezone* builtIn = icaltimezone_get_builtin_timezone_from_tzid(tzid)) return builtIn;
  return icaltimezone_get_builtin_timezone(tzid);
}

// A date-time property's time with the zone its TZID names.
icaltimetype zoned(icaltimetype t, icalproperty* p, icalcomponent* calendar) {
  if (t.is_date || icaltime_is_utc(t) || icaltime_get_timezone(t)) return t;
  if (icalparameter* tzid = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER))
    if (icaltimezone* zone = zoneNamed(calendar, icalparameter_get_tzid(tzid))) t = icaltime_set_timezone(&t, zone);
  return t;
}

// One event of a parsed calendar, ready to expand.
struct EventPlan {
  icalcomponent* component = nullptr;
  icaltimetype start{};
  bool allDay = false;
  bool floating = false;
  const icaltimezone* zone = nullptr;  // the start's zone (UTC when none)
  bool isOverride = false;
  QString uid;
  CalendarEvent base;                  // title, status and attendees (isMe unset)
  QStringList attendeeAddresses;       // bare, in the attendees' order
};

// A file's calendars, parsed once; the plans point into `roots`.
struct ParsedCalendar {
  std::vector<Component> roots;
  std::vector<EventPlan> events;
  // Instances that a component of their own replaces, by UID.
  QHash<QString, QSet<QString>> overrides;
  QStringList skipped;
};

QString bareAddress(const QString& value) {
  return QString(value).remove(QStringLiteral("mailto:"), Qt::CaseInsensitive).trimmed().toLower();
}

// A wall-clock time here; one that the clocks skip (spring forward) is
// read with the offset from before the change, so 02:30 becomes 03:30.
QDateTime localWallClock(const QDate& date, const QTime& time) {
  const QDateTime direct(date, time, Qt::LocalTime);
  if (direct.isValid()) return direct;
  const qint64 wall = QDateTime(date, time, Qt::UTC).toSecsSinceEpoch();
  const int before = QDateTime::fromSecsSinceEpoch(wall - 12 * 3600).toLocalTime().offsetFromUtc();
  return QDateTime::fromSecsSinceEpoch(wall - before).toLocalTime();
}

QDate dateOf(const icaltimetype& t) { return QDate(t.year, t.month, t.day); }

// An instance's key: wall clock for floating and all-day events, else the
// moment in seconds.
QString instanceKey(const EventPlan& e, icaltimetype t) {
  if (e.allDay || e.floating) return QString::asprintf("%04d%02d%02d", t.year, t.month, t.day) +
                                     (e.allDay ? QString() : QString::asprintf("T%02d%02d%02d", t.hour, t.minute, t.second));
  const icaltimezone* zone = icaltime_is_utc(t) ? icaltimezone_get_utc_timezone()
                             : icaltime_get_timezone(t) ? icaltime_get_timezone(t)
                                                        : e.zone;
  return QString::number(qint64(icaltime_as_timet_with_zone(t, zone)));
}

QDateTime instanceStart(const EventPlan& e, icaltimetype t) {
  if (e.allDay) return dateOf(t).startOfDay();
  if (e.floating) return localWallClock(dateOf(t), QTime(t.hour, t.minute, t.second));
  const icaltimezone* zone = icaltime_is_utc(t) ? icaltimezone_get_utc_timezone()
                             : icaltime_get_timezone(t) ? icaltime_get_timezone(t)
                                                        : e.zone;
  return QDateTime::fromSecsSinceEpoch(qint64(icaltime_as_timet_with_zone(t, zone))).toLocalTime();
}

void planEvents(icalcomponent* calendar, icalcomponent* root, ParsedCalendar& parsed) {
  std::vector<icalcomponent*> components;
  if (icalcomponent_isa(root) == ICAL_VEVENT_COMPONENT) components.push_back(root);
  for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); c;
       c = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT))
    components.push_back(c);
  const icaltimezone* utc = icaltimezone_get_utc_timezone();
  for (icalcomponent* c : components) {
    EventPlan e;
    e.component = c;
    e.start = icalcomponent_get_dtstart(c);
    if (icaltime_is_null_time(e.start)) continue;
    if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY)) e.start = zoned(e.start, p, calendar);
    e.allDay = e.start.is_date;
    e.floating = !e.allDay && !icaltime_is_utc(e.start) && !icaltime_get_timezone(e.start);
    e.zone = icaltime_get_timezone(e.start) ? icaltime_get_timezone(e.start) : utc;
    e.uid = QString::fromUtf8(icalcomponent_get_uid(c) ? icalcomponent_get_uid(c) : "");
    e.isOverride = icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY) != nullptr;
    e.base.allDay = e.allDay;
    e.base.cancelled = icalcomponent_get_status(c) == ICAL_STATUS_CANCELLED;
    e.base.title = QString::fromUtf8(icalcomponent_get_summary(c) ? icalcomponent_get_summary(c) : "");
    for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_ATTENDEE_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_ATTENDEE_PROPERTY)) {
      CalendarAttendee a;
      a.address = QString::fromUtf8(icalproperty_get_attendee(p) ? icalproperty_get_attendee(p) : "");
      if (icalparameter* cn = icalproperty_get_first_parameter(p, ICAL_CN_PARAMETER))
        a.name = QString::fromUtf8(icalparameter_get_cn(cn));
      if (icalparameter* st = icalproperty_get_first_parameter(p, ICAL_PARTSTAT_PARAMETER))
        a.declined = icalparameter_get_partstat(st) == ICAL_PARTSTAT_DECLINED;
      e.base.attendees << a;
      e.attendeeAddresses << bareAddress(a.address);
    }
    if (e.isOverride) {
      icalproperty* rid = icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY);
      parsed.overrides[e.uid].insert(instanceKey(e, zoned(icalproperty_get_recurrenceid(rid), rid, calendar)));
    }
    parsed.events.push_back(std::move(e));
  }
}

std::shared_ptr<ParsedCalendar> parseCalendar(const QByteArray& ics) {
  auto parsed = std::make_shared<ParsedCalendar>();
  const QList<QByteArray> texts = calendarTexts(ics, parsed->skipped);
  for (const QByteArray& text : texts) {
    Component root(icalparser_parse_string(text.constData()), &icalcomponent_free);
    if (!root) {
      parsed->skipped << QStringLiteral("a calendar that cannot be read");
      continue;
    }
    planEvents(root.get(), root.get(), *parsed);
    parsed->roots.push_back(std::move(root));
  }
  return parsed;
}

// Where a rule's steps may start for a span from `from`: that moment in the
// event's zone, an hour earlier for floating times (a clock change), a day
// earlier for all-day events.
icaltimetype nearSpan(const EventPlan& e, const QDateTime& from) {
  if (e.zone != icaltimezone_get_utc_timezone() || (!e.allDay && !e.floating))
    return icaltime_from_timet_with_zone(time_t(from.toSecsSinceEpoch()), e.allDay, e.zone);
  const QDateTime local = from.toLocalTime().addSecs(e.allDay ? -86400 : -3600);
  icaltimetype t = icaltime_null_time();
  t.year = local.date().year();
  t.month = local.date().month();
  t.day = local.date().day();
  t.is_date = e.allDay;
  if (!e.allDay) {
    t.hour = local.time().hour();
    t.minute = local.time().minute();
    t.second = local.time().second();
  }
  return t;
}

// The event's occurrences starting in [from, to), within the caps.
void expand(const EventPlan& e, const ParsedCalendar& parsed, const QDateTime& from, const QDateTime& to,
            const QStringList& own, QList<CalendarEvent>& out, QStringList& skipped) {
  icalcomponent* c = e.component;
  const QSet<QString> overridden = e.isOverride ? QSet<QString>() : parsed.overrides.value(e.uid);
  icalcomponent* calendar = icalcomponent_get_parent(c);
  QSet<QString> excluded;
  for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_EXDATE_PROPERTY); p;
       p = icalcomponent_get_next_property(c, ICAL_EXDATE_PROPERTY))
    excluded.insert(instanceKey(e, zoned(icalproperty_get_exdate(p), p, calendar)));

  CalendarEvent base = e.base;
  for (int i = 0; i < base.attendees.size(); ++i) base.attendees[i].isMe = own.contains(e.attendeeAddresses[i]);

  int instances = 0;
  QSet<QString> seen;
  // False once the cap of occurrences is reached.
  const auto add = [&](icaltimetype t) {
    const QString key = instanceKey(e, t);
    if (seen.contains(key) || excluded.contains(key) || overridden.contains(key)) return true;
    seen.insert(key);
    const QDateTime start = instanceStart(e, t);
    if (!start.isValid() || start < from || start >= to) return true;
    if (instances >= IcsCalendarSource::maxInstances) {
      skipped << QStringLiteral("occurrences of \"%1\" past the first %2").arg(e.base.title).arg(instances);
      return false;
    }
    ++instances;
    CalendarEvent occurrence = base;
    occurrence.start = start;
    out.append(std::move(occurrence));
    return true;
  };

  // Wide enough for all-day and floating events anywhere; the exact bounds
  // are checked on each occurrence.
  const qint64 fromSecs = from.toSecsSinceEpoch() - 2 * 86400;
  const qint64 toSecs = to.toSecsSinceEpoch() + 2 * 86400;
  const auto pastEnd = [&](icaltimetype t) { return instanceStart(e, t).toSecsSinceEpoch() > toSecs; };

  if (!add(e.start)) return;
  for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_RDATE_PROPERTY); p;
       p = icalcomponent_get_next_property(c, ICAL_RDATE_PROPERTY)) {
    const icaldatetimeperiodtype rdate = icalproperty_get_rdate(p);
    icaltimetype t = icaltime_is_null_time(rdate.time) ? rdate.period.start : rdate.time;
    if (icaltime_is_null_time(t)) continue;
    if (!add(zoned(t, p, calendar))) return;
  }
  for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY); p;
       p = icalcomponent_get_next_property(c, ICAL_RRULE_PROPERTY)) {
    const icalrecurrencetype rule = icalproperty_get_rrule(p);
    std::unique_ptr<icalrecur_iterator, decltype(&icalrecur_iterator_free)> it(icalrecur_iterator_new(rule, e.start),
                                                                               &icalrecur_iterator_free);
    if (!it) continue;
    // Without a count the iterator can start near the span; with one,
    // every earlier step counts and is walked, within the cap.
    if (rule.count == 0 && instanceStart(e, e.start).toSecsSinceEpoch() < fromSecs)
      icalrecur_iterator_set_start(it.get(), nearSpan(e, from));
    for (int steps = 0;; ++steps) {
      if (steps >= IcsCalendarSource::maxSteps) {
        skipped << QStringLiteral("occurrences of \"%1\" past %2 recurrence steps").arg(e.base.title).arg(steps);
        break;
      }
      const icaltimetype t = icalrecur_iterator_next(it.get());
      if (icaltime_is_null_time(t) || pastEnd(t)) break;
      if (!add(t)) return;
    }
  }
}

QList<CalendarEvent> expandAll(const ParsedCalendar& parsed, const QDateTime& from, const QDateTime& to,
                               const QStringList& own, QStringList& skipped) {
  QList<CalendarEvent> out;
  for (const EventPlan& e : parsed.events) expand(e, parsed, from, to, own, out, skipped);
  return out;
}

void logSkipped(const QString& what, const QStringList& skipped) {
  if (skipped.isEmpty()) return;
  QStringList unique = skipped;
  unique.removeDuplicates();
  qCWarning(calendarLog(), "Calendar %s: left out %s", qUtf8Printable(what), qUtf8Printable(unique.join(QStringLiteral("; "))));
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

// The addresses that stand for the user in `file`, from Evolution's sources.
QStringList identityAddressesIn(const QString& home, const QString& file) {
  const QString sources = home + QStringLiteral("/.config/evolution/sources");
  QStringList out;
  // The user's mail identities stand for the user in every calendar.
  for (const QFileInfo& f : QDir(sources).entryInfoList({QStringLiteral("*.source")}, QDir::Files))
    out << keyFileValues(f.filePath(), QStringLiteral("Mail Identity"), QStringLiteral("Address"));
  // An Evolution calendar's folder is named by its source, which may name
  // the account's address.
  const QFileInfo info(file);
  if (info.fileName() == QLatin1String("calendar.ics") &&
      info.dir().absolutePath().startsWith(QDir(home + QStringLiteral("/.local/share/evolution/calendar")).absolutePath()))
    out << keyFileValues(sources + u'/' + info.dir().dirName() + QStringLiteral(".source"),
                         QStringLiteral("WebDAV Backend"), QStringLiteral("EmailAddress"));
  QStringList bare;
  for (const QString& a : out) bare << bareAddress(a);
  return bare;
}

// The files in `folders` (IcsCalendarSource::calendarFolders); Evolution
// keeps one calendar.ics per subfolder, which `collect` finds.
QStringList calendarFilesIn(const QStringList& folders) {
  QStringList files;
  for (const QString& folder : folders) collect(folder, files);
  files.removeDuplicates();
  return files;
}

}  // namespace

// The reading thread's state, shared with the source; it outlives a source
// destroyed while a read is under way.
struct IcsCalendarSource::Reader {
  struct Job {
    QDateTime from, to;
    QString home;
    QStringList folders, own;
    quint64 ticket = 0;
  };
  struct CachedFile {
    QDateTime modified;
    qint64 size = -1;
    std::shared_ptr<ParsedCalendar> parsed;
  };

  std::mutex mutex;
  std::condition_variable answered;
  std::optional<Job> pending;
  bool running = false;
  quint64 issued = 0;
  quint64 done = 0;
  quint64 lateTicket = 0;  // a waiter gave up on this one: say `changed` once it is read
  QList<CalendarEvent> latest;
  std::function<void()> beforeRead;
  QPointer<IcsCalendarSource> owner;  // main thread only

  // The reading thread's own.
  QHash<QString, CachedFile> cache;

  QList<CalendarEvent> read(const Job& job) {
    QList<CalendarEvent> out;
    QHash<QString, CachedFile> kept;
    for (const QString& path : calendarFilesIn(job.folders)) {
      const QFileInfo info(path);
      CachedFile entry = cache.value(path);
      if (!entry.parsed || entry.modified != info.lastModified() || entry.size != info.size()) {
        QString why;
        const std::optional<QByteArray> text = readRegularFile(path, maxFileBytes, {}, &why);
        if (!text) {
          qCWarning(calendarLog(), "Calendar %s not read: %s", qUtf8Printable(path), qUtf8Printable(why));
          continue;
        }
        entry = {info.lastModified(), info.size(), parseCalendar(*text)};
        logSkipped(path, entry.parsed->skipped);
      }
      QStringList skipped;
      out << expandAll(*entry.parsed, job.from, job.to, job.own + identityAddressesIn(job.home, path), skipped);
      logSkipped(path, skipped);
      kept.insert(path, std::move(entry));
    }
    cache = std::move(kept);
    return out;
  }

  static void run(std::shared_ptr<Reader> self) {
    for (;;) {
      Job job;
      std::function<void()> gate;
      {
        std::lock_guard lock(self->mutex);
        if (!self->pending) {
          self->running = false;
          return;
        }
        job = std::move(*self->pending);
        self->pending.reset();
        gate = self->beforeRead;
      }
      if (gate) gate();
      QList<CalendarEvent> events = self->read(job);
      bool late = false;
      {
        std::lock_guard lock(self->mutex);
        self->latest = std::move(events);
        self->done = job.ticket;
        late = self->lateTicket != 0 && self->lateTicket <= job.ticket;
        if (late) self->lateTicket = 0;
      }
      self->answered.notify_all();
      if (late)
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self] {
          if (self->owner) emit self->owner->changed();
        }, Qt::QueuedConnection);
    }
  }
};

QStringList IcsCalendarSource::identityAddresses(const QString& file) const { return identityAddressesIn(home_, file); }

IcsCalendarSource::IcsCalendarSource(QString home, QObject* parent)
    : CalendarSource(parent),
      home_(home.isEmpty() ? QDir::homePath() : home),
      explicitHome_(!home.isEmpty()),
      reader_(std::make_shared<Reader>()) {
  reader_->owner = this;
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

IcsCalendarSource::~IcsCalendarSource() {
  std::lock_guard lock(reader_->mutex);
  reader_->pending.reset();
}

void IcsCalendarSource::setBeforeRead(std::function<void()> f) {
  std::lock_guard lock(reader_->mutex);
  reader_->beforeRead = std::move(f);
}

QStringList IcsCalendarSource::calendarFolders(const QString& home) {
  const QString user = home.isEmpty() ? QDir::homePath() : home;
  QString data = home.isEmpty() ? qEnvironmentVariable("XDG_DATA_HOME") : QString();
  if (data.isEmpty()) data = user + QStringLiteral("/.local/share");
  QStringList folders{data + QStringLiteral("/evolution/calendar"), user + QStringLiteral("/.calendars"),
                      data + QStringLiteral("/calendars")};
  folders << settingList(foldersKey);
  folders.removeDuplicates();
  return folders;
}

QStringList IcsCalendarSource::calendarFiles(const QString& home) { return calendarFilesIn(calendarFolders(home)); }

CalendarSource::Status IcsCalendarSource::filesStatus(const QString& home) {
  for (const QString& folder : settingList(foldersKey))
    if (!QFileInfo(folder).isReadable()) return Status::denied;
  const QStringList files = calendarFiles(home);
  if (files.isEmpty()) return Status::notDetermined;
  for (const QString& f : files)
    if (QFileInfo(f).isReadable()) return Status::fullAccess;
  return Status::denied;
}

void IcsCalendarSource::addUserFolder(const QString& folder) {
  const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
  QStringList folders = settingList(foldersKey);
  if (folders.contains(clean)) return;
  folders << clean;
  QSettings(QStringLiteral("Quenbrook"), QStringLiteral("Quenbrook")).setValue(foldersKey, folders);
}

void IcsCalendarSource::addFolder(const QString& folder) {
  addUserFolder(folder);
  watch();
  emit changed();
}

CalendarSource::Status IcsCalendarSource::status() {
  if (!QSettings(QStringLiteral("Quenbrook"), QStringLiteral("Quenbrook")).value(askedKey).toBool())
    return Status::notDetermined;
  return filesStatus(explicitHome_ ? home_ : QString());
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
  Reader::Job job;
  job.from = from;
  job.to = to;
  job.home = home_;
  job.folders = folders();
  for (const QString& a : settingList(ownKey)) job.own << bareAddress(a);

  std::unique_lock lock(reader_->mutex);
  const quint64 ticket = job.ticket = ++reader_->issued;
  reader_->pending = std::move(job);
  if (!reader_->running) {
    reader_->running = true;
    QThread* thread = QThread::create(&Reader::run, reader_);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
  }
  const bool ready = reader_->answered.wait_for(lock, readWait_, [&] { return reader_->done >= ticket; });
  if (!ready) reader_->lateTicket = ticket;
  // Late: the last answer, within the span asked for.
  QList<CalendarEvent> out;
  for (const CalendarEvent& e : reader_->latest)
    if (e.start >= from && e.start < to) out << e;
  return out;
}

QList<CalendarEvent> IcsCalendarSource::parse(const QByteArray& ics, const QDateTime& from, const QDateTime& to,
                                              const QStringList& ownAddresses) {
  const std::shared_ptr<ParsedCalendar> parsed = parseCalendar(ics);
  QStringList skipped = parsed->skipped;
  QList<CalendarEvent> out = expandAll(*parsed, from, to, ownAddresses, skipped);
  logSkipped(QStringLiteral("text"), skipped);
  return out;
}

}  // namespace quen
