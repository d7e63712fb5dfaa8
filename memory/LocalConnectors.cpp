#include "memory/LocalConnectors.h"

#include "core/TextUnits.h"
#include "records/UserDefaults.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

namespace quen {

namespace {

const QString enabledKey = QStringLiteral("connectorCalendarEnabled");

QString collapsed(const QString& text) {
  static const QRegularExpression space(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
  return text.split(space, Qt::SkipEmptyParts).join(u' ');
}

// Free public mail services: a domain of theirs says nothing about the person.
bool freeMailDomain(const QString& domain) {
  static const QSet<QString> domains{"gmail.com",   "googlemail.com", "outlook.com", "hotmail.com", "live.com",
                                     "yahoo.com",   "icloud.com",     "me.com",      "aol.com"};
  return domains.contains(domain);
}

QString firstNonEmpty(const QStringList& pieces) {
  for (const QString& p : pieces)
    if (!p.isEmpty()) return p;
  return {};
}

}  // namespace

LocalConnectors::LocalConnectors(CalendarSource& source, Clock& clock, QObject* parent)
    : QObject(parent), source_(source), clock_(clock) {
  calendarEnabled_ = readBoolDefault(enabledKey, false);
  refreshState();
  connect(&source_, &CalendarSource::changed, this, [this] { cachedAt_ = QDateTime(); });
}

QString LocalConnectors::connectedLines(const QString& aboutMe) {
  QStringList lines;
  const QString about = collapsed(aboutMe);
  if (!about.isEmpty()) lines << QStringLiteral("About me: ") + about;
  const QString calendar = calendarLine(clock_.now());
  if (!calendar.isEmpty()) lines << calendar;
  return lines.join(u'\n');
}

QString LocalConnectors::calendarLine(const QDateTime& now) {
  if (!calendarEnabled_ || source_.status() != CalendarSource::Status::fullAccess) return {};
  if (cachedAt_.isValid() && cachedAt_.msecsTo(now) < cacheSeconds * 1000) return cachedLine_;
  const std::vector<Row> rows = fetchRows(now);
  auto [line, facts] = formatCalendar(rows, now);
  cachedLine_ = line;
  cachedFacts_ = facts;
  cachedAt_ = now;
  setState({CalendarState::Kind::on, int(rows.size())});
  return cachedLine_;
}

void LocalConnectors::refreshState() {
  if (!calendarEnabled_) return setState({refusal_.value_or(CalendarState::Kind::off)});
  switch (source_.status()) {
    case CalendarSource::Status::notDetermined:
      return setState({CalendarState::Kind::needsAccess});
    case CalendarSource::Status::fullAccess:
      return setState({CalendarState::Kind::on, int(fetchRows(clock_.now()).size())});
    case CalendarSource::Status::denied:
      return setState({CalendarState::Kind::denied});
  }
}

void LocalConnectors::setState(CalendarState state) {
  if (state == calendarState_) return;
  calendarState_ = state;
  emit calendarStateChanged();
}

void LocalConnectors::assignCalendarEnabled(bool on) {
  if (calendarEnabled_ == on) return;
  calendarEnabled_ = on;
  emit calendarEnabledChanged();
}

void LocalConnectors::setCalendarEnabled(bool on) {
  bool enabled = on;
  if (on && source_.status() != CalendarSource::Status::fullAccess) enabled = source_.requestAccess();
  refusal_.reset();
  if (on && !enabled)
    refusal_ = source_.status() == CalendarSource::Status::denied ? CalendarState::Kind::denied
                                                                   : CalendarState::Kind::notFound;
  assignCalendarEnabled(enabled);
  writeBoolDefault(enabledKey, enabled);
  if (enabled || !on) cachedAt_ = QDateTime();
  refreshState();
}

void LocalConnectors::addCalendarFolder(const QString& folder) {
  source_.addFolder(folder);
  setCalendarEnabled(true);
}

std::vector<LocalConnectors::Row> LocalConnectors::fetchRows(const QDateTime& now) {
  std::vector<Row> rows;
  for (const CalendarEvent& event : source_.events(now.addSecs(-windowSeconds), now.addSecs(windowSeconds)))
    if (auto row = makeRow(event)) rows.push_back(*row);
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.start < b.start; });
  return rows;
}

std::optional<LocalConnectors::Row> LocalConnectors::makeRow(const CalendarEvent& event) {
  if (event.cancelled || !event.start.isValid()) return std::nullopt;
  const QString title = collapsed(event.title);
  QList<CalendarAttendee> attendees;
  for (const CalendarAttendee& a : event.attendees)
    if (!a.isMe && !a.declined) attendees << a;
  if (title.isEmpty() && attendees.isEmpty()) return std::nullopt;

  QStringList names;
  for (const CalendarAttendee& a : attendees.mid(0, 4)) {
    const QString address = QString(a.address).remove(QStringLiteral("mailto:"), Qt::CaseSensitive).toLower();
    QString domain;
    if (address.contains(u'@')) {
      const QStringList pieces = address.split(u'@', Qt::SkipEmptyParts);
      domain = pieces.isEmpty() ? QString() : pieces.last();
      if (freeMailDomain(domain)) domain.clear();
    }
    QString name = collapsed(a.name);
    if (name.contains(u'@')) name.clear();
    if (name.isEmpty()) name = firstNonEmpty(address.split(u'@'));
    if (name.isEmpty()) continue;
    names << (domain.isEmpty() ? name : name + QStringLiteral(" (") + domain + u')');
  }

  QStringList parts{title.isEmpty() ? QStringLiteral("Meeting") : u'"' + title + u'"'};
  if (!names.isEmpty()) parts << QStringLiteral("with ") + names.join(QStringLiteral(", "));
  Row row;
  row.start = event.start;
  row.allDay = event.allDay;
  row.summary = graphemePrefix(parts.join(u' '), 380);
  const QString name = !title.isEmpty()      ? title
                       : !names.isEmpty() ? QStringLiteral("Meeting with ") + names.first()
                                          : QStringLiteral("Meeting");
  row.name = graphemePrefix(name, 40);
  return row;
}

std::pair<QString, QMap<QString, QString>> LocalConnectors::formatCalendar(const std::vector<Row>& rows,
                                                                           const QDateTime& now) {
  const QLocale gb(QLocale::English, QLocale::UnitedKingdom);
  const QDate today = now.toLocalTime().date();
  const QDateTime startOfToday = today.startOfDay();
  const QDateTime horizon = now.addSecs(windowSeconds);
  const QDateTime back = now.addSecs(-windowSeconds);
  auto currentOrLater = [&](const Row& r) {
    return r.allDay ? r.start.toLocalTime().date().startOfDay() >= startOfToday : r.start >= now;
  };
  std::vector<const Row*> upcoming;
  std::vector<const Row*> recent;
  for (const Row& r : rows) {
    if (currentOrLater(r)) {
      if (r.start < horizon && upcoming.size() < 8) upcoming.push_back(&r);
    } else if (r.start >= back) {
      recent.push_back(&r);
    }
  }
  if (recent.size() > 3) recent.erase(recent.begin(), recent.end() - 3);
  std::reverse(recent.begin(), recent.end());

  int counter = 0;
  QMap<QString, QString> facts;
  auto item = [&](const Row& r, bool withTime) {
    const QDateTime local = r.start.toLocalTime();
    QString text = gb.toString(local, QStringLiteral("ddd d MMM"));
    if (r.allDay) text += QStringLiteral(" all day");
    else if (withTime) text += u' ' + gb.toString(local, QStringLiteral("HH:mm"));
    if (local.date() == today) text += QStringLiteral(" (today)");
    else if (local.date() == today.addDays(1)) text += QStringLiteral(" (tomorrow)");
    text += u' ' + r.summary;
    const QString id = QStringLiteral("c%1").arg(++counter);
    facts.insert(id, r.name);
    return u'[' + id + QStringLiteral("] ") + text;
  };
  QStringList sections;
  QStringList items;
  for (const Row* r : upcoming) items << item(*r, true);
  if (!items.isEmpty()) sections << QStringLiteral("Upcoming - ") + items.join(QStringLiteral("; ")) + u'.';
  items.clear();
  for (const Row* r : recent) items << item(*r, false);
  if (!items.isEmpty()) sections << QStringLiteral("Recent - ") + items.join(QStringLiteral("; ")) + u'.';
  if (sections.isEmpty()) return {QString(), facts};
  return {QStringLiteral("Calendar: ") + sections.join(u' '), facts};
}

}  // namespace quen
