#include "records/LocalStore.h"

#include "core/AppFolder.h"
#include "core/Logging.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <unistd.h>

namespace quen {
namespace {

// PRAGMA user_version holds 1.0.0 as major * 10000 + minor * 100 + patch.
constexpr int schemaVersion = 10000;

const char* const schema[] = {
    "CREATE TABLE IF NOT EXISTS PersistedSettings ("
    " id INTEGER PRIMARY KEY, everywhereOn INTEGER NOT NULL, draftHintEnabled INTEGER NOT NULL,"
    " resizeKeysEnabled INTEGER NOT NULL, loaderMode TEXT NOT NULL, voiceEnabled INTEGER NOT NULL,"
    " voiceNote TEXT NOT NULL, aboutMe TEXT NOT NULL, currentHost TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS DisabledHost (id INTEGER PRIMARY KEY, host TEXT NOT NULL UNIQUE)",
    "CREATE TABLE IF NOT EXISTS SavedFeedback (id INTEGER PRIMARY KEY, createdAt INTEGER NOT NULL,"
    " message TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS AcceptedSample (id INTEGER PRIMARY KEY, createdAt INTEGER NOT NULL,"
    " text TEXT NOT NULL, host TEXT NOT NULL)",
};

const QLoggingCategory& log() { return logCategory("store"); }

QString newConnectionName() {
  static std::atomic<int> next{0};
  return QStringLiteral("QuenbrookLocal-%1").arg(next++);
}

// Each table's columns, one "name type notnull default pk" text per column;
// nothing when the database cannot be read.
std::optional<QMap<QString, QStringList>> shapeOf(const QSqlDatabase& db) {
  QSqlQuery tables(db);
  if (!tables.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"))) return std::nullopt;
  QStringList names;
  while (tables.next()) names << tables.value(0).toString();
  QMap<QString, QStringList> shape;
  for (const QString& name : names) {
    const QString quoted = u'"' + QString(name).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
    QSqlQuery columns(db);
    if (!columns.exec(QStringLiteral("PRAGMA table_info(%1)").arg(quoted))) return std::nullopt;
    QStringList& out = shape[name];
    while (columns.next())
      out << QStringList{columns.value(1).toString(), columns.value(2).toString(), columns.value(3).toString(),
                         columns.value(4).toString(), columns.value(5).toString()}
                 .join(u' ');
  }
  return shape;
}

// The shape the schema gives a new database, worked out once in memory.
const QMap<QString, QStringList>& schemaShape() {
  static const QMap<QString, QStringList> shape = [] {
    QMap<QString, QStringList> out;
    const QString connection = QStringLiteral("QuenbrookLocal-shape");
    {
      QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
      db.setDatabaseName(QStringLiteral(":memory:"));
      if (db.open()) {
        QSqlQuery q(db);
        bool ok = true;
        for (const char* statement : schema)
          if (ok) ok = q.exec(QString::fromLatin1(statement));
        if (ok) out = shapeOf(db).value_or(out);
      }
    }
    QSqlDatabase::removeDatabase(connection);
    return out;
  }();
  return shape;
}

bool hasSchemaShape(const QMap<QString, QStringList>& shape) {
  const QMap<QString, QStringList>& want = schemaShape();
  return std::all_of(want.keyValueBegin(), want.keyValueEnd(),
                     [&](const auto& table) { return shape.value(table.first) == table.second; });
}

// Opens the database and, in a new one, lays down the schema. A database
// at another version or whose tables have another shape is left as it is.
// False (connection removed, `problem` set) when any step fails.
bool openDatabase(const QString& connection, const QString& file, QString& problem) {
  bool ok = false;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(file);
    if (db.open()) {
      QSqlQuery q(db);
      ok = q.exec(QStringLiteral("PRAGMA user_version")) && q.next();
      const int version = ok ? q.value(0).toInt() : -1;
      const auto shape = ok ? shapeOf(db) : std::nullopt;
      if (!ok) {
        problem = q.lastError().text();
      } else if (!shape) {
        ok = false;
        problem = QStringLiteral("its tables cannot be read");
      } else if (version == 0 && shape->isEmpty()) {
        // One transaction, so a crash never leaves some tables without the
        // version, which the next start would take for another shape.
        ok = db.transaction();
        for (const char* statement : schema)
          if (ok) ok = q.exec(QString::fromLatin1(statement));
        if (ok) ok = q.exec(QStringLiteral("PRAGMA user_version = %1").arg(schemaVersion));
        if (ok) ok = db.commit();
        if (!ok) {
          problem = q.lastError().isValid() ? q.lastError().text() : db.lastError().text();
          db.rollback();
        }
      } else if (version != schemaVersion) {
        ok = false;
        problem = QStringLiteral("schema version %1, not %2").arg(version).arg(schemaVersion);
      } else if (!hasSchemaShape(*shape)) {
        ok = false;
        problem = QStringLiteral("its tables have another shape");
      }
    } else {
      problem = db.lastError().text();
    }
  }
  if (!ok) QSqlDatabase::removeDatabase(connection);
  return ok;
}

// A null QString would bind as SQL NULL; the columns hold texts.
QVariant text(const QString& s) { return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s); }

qint64 toStored(const QDateTime& at) { return at.toMSecsSinceEpoch(); }
QDateTime fromStored(const QVariant& v) { return QDateTime::fromMSecsSinceEpoch(v.toLongLong(), Qt::UTC); }

const char* orderBy(LocalStore::Order order) {
  return order == LocalStore::Order::newestFirst ? " ORDER BY createdAt DESC, id DESC" : " ORDER BY createdAt, id";
}

}  // namespace

QString LocalStore::defaultPath() { return appFolder() + QStringLiteral("/QuenbrookLocal.store"); }

std::unique_ptr<LocalStore> LocalStore::open(const QString& path) {
  const QString onDisk = newConnectionName();
  QString problem;
  // A new store file is the user's only, as the logs are; SQLite gives its
  // journal the same permissions.
  if (ensureFolder(QFileInfo(path).absolutePath(), &problem) && createPrivateFile(path, problem) &&
      openDatabase(onDisk, path, problem))
    return std::unique_ptr<LocalStore>(new LocalStore(onDisk, false));
  qCWarning(log(), "Cannot open %s (%s); keeping settings in memory for this run", qUtf8Printable(path),
            qUtf8Printable(problem));
  const QString memory = newConnectionName();
  if (openDatabase(memory, QStringLiteral(":memory:"), problem))
    return std::unique_ptr<LocalStore>(new LocalStore(memory, true));
  throw StoreError("Cannot open the settings store, not even in memory: " + problem.toStdString());
}

LocalStore::LocalStore(QString connection, bool inMemory) : connection_(std::move(connection)), inMemory_(inMemory) {}

LocalStore::~LocalStore() {
  QSqlDatabase::database(connection_, false).close();
  QSqlDatabase::removeDatabase(connection_);
}

PersistedSettings LocalStore::settings() {
  std::vector<PersistedSettings> all = fetchSettings();
  if (!all.empty()) return all.front();
  PersistedSettings fresh;
  QSqlQuery q(QSqlDatabase::database(connection_));
  q.prepare(QStringLiteral(
      "INSERT INTO PersistedSettings (everywhereOn, draftHintEnabled, resizeKeysEnabled, loaderMode, voiceEnabled,"
      " voiceNote, aboutMe, currentHost) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
  for (const QVariant& v : {QVariant(fresh.everywhereOn), QVariant(fresh.draftHintEnabled),
                            QVariant(fresh.resizeKeysEnabled), text(fresh.loaderMode),
                            QVariant(fresh.voiceEnabled), text(fresh.voiceNote), text(fresh.aboutMe),
                            text(fresh.currentHost)})
    q.addBindValue(v);
  if (q.exec())
    fresh.id = q.lastInsertId().toLongLong();
  else
    qCWarning(log(), "Cannot create the settings record: %s", qUtf8Printable(q.lastError().text()));
  return fresh;
}

std::vector<PersistedSettings> LocalStore::fetchSettings() {
  std::vector<PersistedSettings> out;
  QSqlQuery q(QSqlDatabase::database(connection_));
  if (!q.exec(QStringLiteral("SELECT id, everywhereOn, draftHintEnabled, resizeKeysEnabled, loaderMode,"
                             " voiceEnabled, voiceNote, aboutMe, currentHost FROM PersistedSettings ORDER BY id")))
    return out;
  while (q.next()) {
    PersistedSettings s;
    s.id = q.value(0).toLongLong();
    s.everywhereOn = q.value(1).toBool();
    s.draftHintEnabled = q.value(2).toBool();
    s.resizeKeysEnabled = q.value(3).toBool();
    s.loaderMode = q.value(4).toString();
    s.voiceEnabled = q.value(5).toBool();
    s.voiceNote = q.value(6).toString();
    s.aboutMe = q.value(7).toString();
    s.currentHost = q.value(8).toString();
    out.push_back(std::move(s));
  }
  return out;
}

bool LocalStore::update(const PersistedSettings& s) {
  QSqlQuery q(QSqlDatabase::database(connection_));
  q.prepare(QStringLiteral(
      "UPDATE PersistedSettings SET everywhereOn = ?, draftHintEnabled = ?, resizeKeysEnabled = ?, loaderMode = ?,"
      " voiceEnabled = ?, voiceNote = ?, aboutMe = ?, currentHost = ? WHERE id = ?"));
  for (const QVariant& v : {QVariant(s.everywhereOn), QVariant(s.draftHintEnabled), QVariant(s.resizeKeysEnabled),
                            text(s.loaderMode), QVariant(s.voiceEnabled), text(s.voiceNote),
                            text(s.aboutMe), text(s.currentHost), QVariant(s.id)})
    q.addBindValue(v);
  return q.exec() && q.numRowsAffected() == 1;
}

std::vector<DisabledHost> LocalStore::fetchDisabledHosts() {
  std::vector<DisabledHost> out;
  QSqlQuery q(QSqlDatabase::database(connection_));
  if (!q.exec(QStringLiteral("SELECT id, host FROM DisabledHost ORDER BY id"))) return out;
  while (q.next()) {
    DisabledHost h(q.value(1).toString());
    h.id = q.value(0).toLongLong();
    out.push_back(std::move(h));
  }
  return out;
}

bool LocalStore::insert(DisabledHost& record) {
  QSqlDatabase db = QSqlDatabase::database(connection_);
  QSqlQuery q(db);
  q.prepare(QStringLiteral("INSERT INTO DisabledHost (host) VALUES (?) ON CONFLICT(host) DO NOTHING"));
  q.addBindValue(text(record.host));
  if (!q.exec()) return false;
  QSqlQuery find(db);
  find.prepare(QStringLiteral("SELECT id FROM DisabledHost WHERE host = ?"));
  find.addBindValue(text(record.host));
  if (!find.exec() || !find.next()) return false;
  record.id = find.value(0).toLongLong();
  return true;
}

bool LocalStore::remove(const DisabledHost& record) {
  QSqlQuery q(QSqlDatabase::database(connection_));
  q.prepare(QStringLiteral("DELETE FROM DisabledHost WHERE id = ?"));
  q.addBindValue(record.id);
  return q.exec();
}

std::vector<SavedFeedback> LocalStore::fetchFeedback(Order order) {
  std::vector<SavedFeedback> out;
  QSqlQuery q(QSqlDatabase::database(connection_));
  if (!q.exec(QStringLiteral("SELECT id, createdAt, message FROM SavedFeedback") + QLatin1String(orderBy(order))))
    return out;
  while (q.next()) {
    SavedFeedback f(q.value(2).toString());
    f.id = q.value(0).toLongLong();
    f.createdAt = fromStored(q.value(1));
    out.push_back(std::move(f));
  }
  return out;
}

bool LocalStore::insert(SavedFeedback& record) {
  QSqlQuery q(QSqlDatabase::database(connection_));
  q.prepare(QStringLiteral("INSERT INTO SavedFeedback (createdAt, message) VALUES (?, ?)"));
  q.addBindValue(toStored(record.createdAt));
  q.addBindValue(text(record.message));
  if (!q.exec()) return false;
  record.id = q.lastInsertId().toLongLong();
  return true;
}

bool LocalStore::remove(const SavedFeedback& record) {
  QSqlQuery q(QSqlDatabase::database(connection_));
  q.prepare(QStringLiteral("DELETE FROM SavedFeedback WHERE id = ?"));
  q.addBindValue(record.id);
  return q.exec();
}

std::vector<AcceptedSample> LocalStore::fetchAcceptedSamples(Order order) {
  std::vector<AcceptedSample> out;
  QSqlQuery q(QSqlDatabase::database(connection_));
  if (!q.exec(QStringLiteral("SELECT id, createdAt, text, host FROM AcceptedSample") + QLatin1String(orderBy(order))))
    return out;
  while (q.next()) {
    AcceptedSample s(q.value(2).toString(), q.value(3).toString());
    s.id = q.value(0).toLongLong();
    s.createdAt = fromStored(q.value(1));
    out.push_back(std::move(s));
  }
  return out;
}

bool LocalStore::insert(AcceptedSample& record) {
  QSqlQuery q(QSqlDatabase::database(connection_));
  q.prepare(QStringLiteral("INSERT INTO AcceptedSample (createdAt, text, host) VALUES (?, ?, ?)"));
  q.addBindValue(toStored(record.createdAt));
  q.addBindValue(text(record.text));
  q.addBindValue(text(record.host));
  if (!q.exec()) return false;
  record.id = q.lastInsertId().toLongLong();
  return true;
}

bool LocalStore::remove(const AcceptedSample& record) {
  QSqlQuery q(QSqlDatabase::database(connection_));
  q.prepare(QStringLiteral("DELETE FROM AcceptedSample WHERE id = ?"));
  q.addBindValue(record.id);
  return q.exec();
}

bool LocalStore::save() { return QSqlDatabase::database(connection_, false).isOpen(); }

}  // namespace quen
