#include "platform/linux/DesktopEntries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTextStream>

namespace quen {

namespace {

struct Parsed {
  QString id;
  QString name;
  QString wmClass;
  QString exec;
  QString icon;
};

std::optional<Parsed> parse(const QString& path, const QString& id) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
  Parsed p;
  p.id = id;
  bool inMain = false;
  QTextStream in(&f);
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    if (line.startsWith(u'[')) {
      inMain = line == QLatin1String("[Desktop Entry]");
      continue;
    }
    if (!inMain) continue;
    const qsizetype eq = line.indexOf(u'=');
    if (eq <= 0) continue;
    const QString key = line.left(eq).trimmed();
    const QString value = line.mid(eq + 1).trimmed();
    if (key == u"Name") p.name = value;
    else if (key == u"StartupWMClass") p.wmClass = value;
    else if (key == u"Exec") p.exec = value;
    else if (key == u"Icon") p.icon = value;
  }
  if (p.name.isEmpty()) return std::nullopt;
  return p;
}

QString execProgram(const QString& exec) {
  QString first = exec.section(u' ', 0, 0, QString::SectionSkipEmpty);
  if (first == u"env") {
    // "env VAR=x program ...": the first word without "=".
    for (const QString& w : exec.split(u' ', Qt::SkipEmptyParts).mid(1)) {
      if (!w.contains(u'=')) return QFileInfo(w).fileName();
    }
  }
  first.remove(u'"');
  return QFileInfo(first).fileName();
}

}  // namespace

std::optional<DesktopEntry> findDesktopEntry(const QStringList& folders, const QString& wmInstance,
                                             const QString& wmClass, const QString& executable) {
  QList<Parsed> entries;
  QSet<QString> seen;
  for (const QString& folder : folders) {
    QDir dir(folder);
    const QStringList files = dir.entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name);
    for (const QString& file : files) {
      const QString id = file.chopped(8);
      if (seen.contains(id)) continue;
      seen.insert(id);
      if (auto p = parse(dir.filePath(file), id)) entries.append(*p);
    }
  }
  auto eq = [](const QString& a, const QString& b) { return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0; };
  auto found = [](const Parsed& p) { return DesktopEntry{p.id, p.name}; };
  for (const Parsed& p : entries)
    if (eq(p.wmClass, wmClass) || eq(p.wmClass, wmInstance)) return found(p);
  for (const Parsed& p : entries) {
    const QString last = p.id.section(u'.', -1);
    if (eq(p.id, wmClass) || eq(p.id, wmInstance) || eq(last, wmClass) || eq(last, wmInstance)) return found(p);
  }
  for (const Parsed& p : entries)
    if (eq(execProgram(p.exec), executable)) return found(p);
  return std::nullopt;
}

QString desktopEntryIcon(const QStringList& folders, const QString& id) {
  if (id.isEmpty() || id.contains(u'/')) return {};
  for (const QString& folder : folders) {
    const QString path = QDir(folder).filePath(id + QStringLiteral(".desktop"));
    if (!QFileInfo::exists(path)) continue;
    const auto p = parse(path, id);
    return p ? p->icon : QString();
  }
  return {};
}

QStringList desktopEntryFolders() {
  QStringList out;
  QString home = qEnvironmentVariable("XDG_DATA_HOME");
  if (home.isEmpty()) home = QDir::homePath() + QStringLiteral("/.local/share");
  out << home + QStringLiteral("/applications");
  QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
  if (dirs.isEmpty()) dirs = QStringLiteral("/usr/local/share:/usr/share");
  for (const QString& d : dirs.split(u':', Qt::SkipEmptyParts)) out << d + QStringLiteral("/applications");
  return out;
}

}  // namespace quen
