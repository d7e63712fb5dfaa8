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

// SQLite's primary result codes, from a driver error's native code.
int sqliteCode(const QSqlError& error) { return error.nativeErrorCode().toInt() & 0xff; }
constexpr int sqliteBusy = 5;
constexpr int sqliteLocked = 6;
constexpr int sqliteReadOnly = 8;

enum class Opened { ok, readOnly, failed };

// Opens the database and, in a new one, lays down the schema. A database
// that fails the integrity check, is at another version or whose tables
// have another shape is left as it is. A good file that cannot be written
// opens as `readOnly`, connection removed. Otherwise `failed` (connection
// removed, `problem` set) when any step fails.
Opened openDatabase(const QString& connection, const QString& file, QString& problem) {
  bool ok = false;
  bool readOnly = false;
  const bool onDisk = file != QStringLiteral(":memory:");
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(file);
    // Another program's lock costs a write this long, never the driver's 5 s.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(LocalStore::busyMilliseconds));
    if (db.open()) {
      QSqlQuery q(db);
      ok = true;
      if (onDisk) {
        // Damaged table pages behind a good header read as empty tables
        // and fail every write; nothing is written to such a file.
        ok = q.exec(QStringLiteral("PRAGMA quick_check"));
        QStringList found;
        while (ok && q.next() && found.size() < 3) found << q.value(0).toString();
        if (!ok) {
          problem = q.lastError().text();
        } else if (found != QStringList{QStringLiteral("ok")}) {
          ok = false;
          problem = QStringLiteral("it is damaged (") + found.join(QStringLiteral("; ")) + u')';
        }
      }
      if (ok) ok = q.exec(QStringLiteral("PRAGMA user_version")) && q.next();
      const int version = ok ? q.value(0).toInt() : -1;
      const auto shape = ok ? shapeOf(db) : std::nullopt;
      if (!ok) {
        if (problem.isEmpty()) problem = q.lastError().text();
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
      } else if (onDisk) {
        // A write rolled back, which leaves the file as it was: refused on
        // a file that cannot be written (a lock held elsewhere only makes
        // it fail as busy, and the store opens).
        if (q.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
          if (!q.exec(QStringLiteral("PRAGMA user_version = %1").arg(schemaVersion)) &&
              sqliteCode(q.lastError()) == sqliteReadOnly) {
            ok = false;
            readOnly = true;
            problem = QStringLiteral("it is read-only");
          }
          q.exec(QStringLiteral("ROLLBACK"));
        }
      }
    } else {
      problem = db.lastError().text();
    }
  }
  if (!ok) QSqlDatabase::removeDatabase(connection);
  return ok ? Opened::ok : readOnly ? Opened::readOnly : Opened::failed;
}

// Copies every table of the store file `file` into the open in-memory
// store `connection`, which has the same shape.
bool copyIntoMemory(const QString& connection, const QString& file, QString& problem) {
  QSqlDatabase db = QSqlDatabase::database(connection);
  QSqlQuery q(db);
  q.prepare(QStringLiteral("ATTACH DATABASE ? AS disk"));
  q.addBindValue(file);
  if (!q.exec()) {
    problem = q.lastError().text();
    return false;
  }
  bool ok = true;
  for (const QString& table : schemaShape().keys())
    if (ok) ok = q.exec(QStringLiteral("INSERT INTO main.\"%1\" SELECT * FROM disk.\"%1\"").arg(table));
  if (!ok) problem = q.lastError().text();
  q.exec(QStringLiteral("DETACH DATABASE disk"));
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
  Opened opened = Opened::failed;
  if (ensureFolder(QFileInfo(path).absolutePath(), &problem) && createPrivateFile(path, problem))
    opened = openDatabase(onDisk, path, problem);
  if (opened == Opened::ok) return std::unique_ptr<LocalStore>(new LocalStore(onDisk, false, QString()));
  const QString memory = newConnectionName();
  QString memoryProblem;
  if (openDatabase(memory, QStringLiteral(":memory:"), memoryProblem) != Opened::ok)
    throw StoreError("Cannot open the settings store, not even in memory: " + memoryProblem.toStdString());
  if (opened == Opened::readOnly) {
    QString copyProblem;
    if (copyIntoMemory(memory, path, copyProblem)) {
      qCWarning(log(), "%s is read-only; its settings are read into memory and changes last for this run only",
                qUtf8Printable(path));
      return std::unique_ptr<LocalStore>(
          new LocalStore(memory, true, QStringLiteral("The settings file is read-only: changes last for this run only")));
    }
    problem += QStringLiteral(" and cannot be copied: ") + copyProblem;
  }
  qCWarning(log(), "Cannot open %s (%s); keeping settings in memory for this run", qUtf8Printable(path),
            qUtf8Printable(problem));
  return std::unique_ptr<LocalStore>(
      new LocalStore(memory, true, "The settings file cannot be used (" + problem + "): settings last for this run only"));
}

LocalStore::LocalStore(QString connection, bool inMemory, QString problem)
    : connection_(std::move(connection)), inMemory_(inMemory), problem_(std::move(problem)) {}

LocalStore::~LocalStore() {
  if (!waiting_.empty()) {
    // A last try, with a little more patience, as the program ends.
    QSqlQuery(QSqlDatabase::database(connection_)).exec(QStringLiteral("PRAGMA busy_timeout = 2000"));
    retryWaiting();
    if (!waiting_.empty())
      qCWarning(log(), "%d settings change(s) were not written: the store stayed locked by another program",
                int(waiting_.size()));
  }
  QSqlDatabase::database(connection_, false).close();
  QSqlDatabase::removeDatabase(connection_);
}

void LocalStore::setProblem(const QString& problem) {
  if (problem_ == problem) return;
  problem_ = problem;
  if (listener_ && !problem_.isEmpty()) listener_(problem_);
}

void LocalStore::setProblemListener(std::function<void(const QString&)> listener) {
  listener_ = std::move(listener);
  if (listener_ && !problem_.isEmpty()) listener_(problem_);
}

LocalStore::Outcome LocalStore::write(const QString& sql, const QVariantList& values, qint64* insertedId,
                                      int* rowsAffected) {
  if (!waiting_.empty()) {
    waiting_.push_back({sql, values});
    return Outcome::kept;
  }
  QSqlQuery q(QSqlDatabase::database(connection_));
  q.prepare(sql);
  for (const QVariant& v : values) q.addBindValue(v);
  if (q.exec()) {
    if (insertedId) *insertedId = q.lastInsertId().toLongLong();
    if (rowsAffected) *rowsAffected = q.numRowsAffected();
    return Outcome::done;
  }
  const int code = sqliteCode(q.lastError());
  if (code == sqliteBusy || code == sqliteLocked) {
    waiting_.push_back({sql, values});
    if (!retry_) {
      retry_ = std::make_unique<QTimer>();
      retry_->setInterval(retryMilliseconds);
      QObject::connect(retry_.get(), &QTimer::timeout, retry_.get(), [this] { retryWaiting(); });
    }
    retry_->start();
    setProblem(QStringLiteral("The settings file is locked by another program: changes wait until it is free"));
    qCWarning(log(), "The settings store is locked by another program; changes wait and are tried again every %d ms",
              retryMilliseconds);
    return Outcome::kept;
  }
  if (code == sqliteReadOnly) {
    if (!warnedReadOnly_) {
      warnedReadOnly_ = true;
      setProblem(QStringLiteral("The settings file has become read-only: changes are not kept"));
      qCWarning(log(), "The settings store has become read-only; changes are not kept");
    }
  } else {
    qCWarning(log(), "A settings store write failed: %s", qUtf8Printable(q.lastError().text()));
  }
  return Outcome::failed;
}

void LocalStore::retryWaiting() {
  while (!waiting_.empty()) {
    QSqlQuery q(QSqlDatabase::database(connection_));
    q.prepare(waiting_.front().sql);
    for (const QVariant& v : waiting_.front().values) q.addBindValue(v);
    if (!q.exec()) {
      const int code = sqliteCode(q.lastError());
      if (code == sqliteBusy || code == sqliteLocked) return;
      qCWarning(log(), "A waiting settings change could not be written: %s", qUtf8Printable(q.lastError().text()));
    }
    waiting_.erase(waiting_.begin());
  }
  if (retry_) retry_->stop();
  setProblem(QString());
  qCInfo(log(), "The settings store is free again; the waiting changes are written");
}

PersistedSettings LocalStore::settings() {
  std::vector<PersistedSettings> all;
  if (!readSettings(all)) return PersistedSettings{};  // unreadable now: no second record
  if (!all.empty()) return all.front();
  PersistedSettings fresh;
  qint64 id = 0;
  const Outcome outcome = write(
      QStringLiteral("INSERT INTO PersistedSettings (everywhereOn, draftHintEnabled, resizeKeysEnabled, loaderMode,"
                     " voiceEnabled, voiceNote, aboutMe, currentHost) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
      {QVariant(fresh.everywhereOn), QVariant(fresh.draftHintEnabled), QVariant(fresh.resizeKeysEnabled),
       text(fresh.loaderMode), QVariant(fresh.voiceEnabled), text(fresh.voiceNote), text(fresh.aboutMe),
       text(fresh.currentHost)},
      &id);
  if (outcome == Outcome::done) fresh.id = id;
  else if (outcome == Outcome::failed) qCWarning(log(), "Cannot create the settings record");
  return fresh;
}

std::vector<PersistedSettings> LocalStore::fetchSettings() {
  std::vector<PersistedSettings> out;
  readSettings(out);
  return out;
}

bool LocalStore::readSettings(std::vector<PersistedSettings>& out) {
  QSqlQuery q(QSqlDatabase::database(connection_));
  if (!q.exec(QStringLiteral("SELECT id, everywhereOn, draftHintEnabled, resizeKeysEnabled, loaderMode,"
                             " voiceEnabled, voiceNote, aboutMe, currentHost FROM PersistedSettings ORDER BY id")))
    return false;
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
  return true;
}

bool LocalStore::update(const PersistedSettings& s) {
  int rows = 0;
  const Outcome outcome =
      write(QStringLiteral("UPDATE PersistedSettings SET everywhereOn = ?, draftHintEnabled = ?, resizeKeysEnabled = ?,"
                           " loaderMode = ?, voiceEnabled = ?, voiceNote = ?, aboutMe = ?, currentHost = ? WHERE id = ?"),
            {QVariant(s.everywhereOn), QVariant(s.draftHintEnabled), QVariant(s.resizeKeysEnabled), text(s.loaderMode),
             QVariant(s.voiceEnabled), text(s.voiceNote), text(s.aboutMe), text(s.currentHost), QVariant(s.id)},
            nullptr, &rows);
  return outcome == Outcome::kept || (outcome == Outcome::done && rows == 1);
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
  const Outcome outcome =
      write(QStringLiteral("INSERT INTO DisabledHost (host) VALUES (?) ON CONFLICT(host) DO NOTHING"), {text(record.host)});
  if (outcome != Outcome::done) return outcome == Outcome::kept;
  QSqlQuery find(QSqlDatabase::database(connection_));
  find.prepare(QStringLiteral("SELECT id FROM DisabledHost WHERE host = ?"));
  find.addBindValue(text(record.host));
  if (!find.exec() || !find.next()) return false;
  record.id = find.value(0).toLongLong();
  return true;
}

bool LocalStore::remove(const DisabledHost& record) {
  return write(QStringLiteral("DELETE FROM DisabledHost WHERE id = ?"), {record.id}) != Outcome::failed;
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
  qint64 id = 0;
  const Outcome outcome = write(QStringLiteral("INSERT INTO SavedFeedback (createdAt, message) VALUES (?, ?)"),
                                {toStored(record.createdAt), text(record.message)}, &id);
  if (outcome == Outcome::done) record.id = id;
  return outcome != Outcome::failed;
}

bool LocalStore::remove(const SavedFeedback& record) {
  return write(QStringLiteral("DELETE FROM SavedFeedback WHERE id = ?"), {record.id}) != Outcome::failed;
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
  qint64 id = 0;
  const Outcome outcome = write(QStringLiteral("INSERT INTO AcceptedSample (createdAt, text, host) VALUES (?, ?, ?)"),
                                {toStored(record.createdAt), text(record.text), text(record.host)}, &id);
  if (outcome == Outcome::done) record.id = id;
  return outcome != Outcome::failed;
}

bool LocalStore::remove(const AcceptedSample& record) {
  return write(QStringLiteral("DELETE FROM AcceptedSample WHERE id = ?"), {record.id}) != Outcome::failed;
}

bool LocalStore::save() { return QSqlDatabase::database(connection_, false).isOpen(); }

}  // namespace quen
