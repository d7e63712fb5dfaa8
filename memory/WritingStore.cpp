#include "memory/WritingStore.h"

#include "core/AppFolder.h"
#include "core/Logging.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace quen {
namespace {

// PRAGMA user_version holds 1.0.0 as major * 10000 + minor * 100 + patch.
constexpr int schemaVersion = 10000;

const char* const columns =
    "id INTEGER PRIMARY KEY, createdAt INTEGER NOT NULL, text TEXT NOT NULL, app TEXT NOT NULL,"
    " bundle TEXT NOT NULL, site TEXT NOT NULL, title TEXT NOT NULL, field TEXT NOT NULL,"
    " replyingTo TEXT NOT NULL, vector BLOB, embedder TEXT NOT NULL, acceptedShare REAL NOT NULL,"
    " ending TEXT NOT NULL";
const int columnCount = 13;

QString newConnectionName() {
  static std::atomic<int> next{0};
  return QStringLiteral("QuenbrookWriting-%1").arg(next++);
}

QVariant text(const QString& s) { return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s); }

// Lays the schema into a new database; accepts one at our version with the
// WritingSample table of our column count; refuses anything else.
bool prepare(QSqlDatabase& db, QString& problem) {
  QSqlQuery q(db);
  if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) {
    problem = q.lastError().text();
    return false;
  }
  const int version = q.value(0).toInt();
  if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !q.next()) {
    problem = q.lastError().text();
    return false;
  }
  const int objects = q.value(0).toInt();
  q.exec(QStringLiteral("PRAGMA secure_delete = ON"));
  if (version == 0 && objects == 0) {
    bool ok = db.transaction();
    if (ok) ok = q.exec(QStringLiteral("CREATE TABLE WritingSample (%1)").arg(QLatin1String(columns)));
    if (ok) ok = q.exec(QStringLiteral("PRAGMA user_version = %1").arg(schemaVersion));
    if (ok) ok = db.commit();
    if (!ok) {
      problem = q.lastError().isValid() ? q.lastError().text() : db.lastError().text();
      db.rollback();
    }
    return ok;
  }
  if (version != schemaVersion) {
    problem = QStringLiteral("schema version %1, not %2").arg(version).arg(schemaVersion);
    return false;
  }
  if (!q.exec(QStringLiteral("SELECT count(*) FROM pragma_table_info('WritingSample')")) || !q.next() ||
      q.value(0).toInt() != columnCount) {
    problem = QStringLiteral("its WritingSample table has another shape");
    return false;
  }
  return true;
}

WritingSample fromRow(const QSqlQuery& q) {
  WritingSample s;
  s.id = q.value(0).toLongLong();
  s.createdAt = QDateTime::fromMSecsSinceEpoch(q.value(1).toLongLong(), Qt::UTC);
  s.text = q.value(2).toString();
  s.app = q.value(3).toString();
  s.bundle = q.value(4).toString();
  s.site = q.value(5).toString();
  s.title = q.value(6).toString();
  s.field = q.value(7).toString();
  s.replyingTo = q.value(8).toString();
  if (!q.value(9).isNull()) s.vector = q.value(9).toByteArray();
  s.embedder = q.value(10).toString();
  s.acceptedShare = q.value(11).toDouble();
  s.ending = q.value(12).toString();
  return s;
}

QVariant blob(const std::optional<QByteArray>& v) {
  return v ? QVariant(*v) : QVariant(QMetaType(QMetaType::QByteArray));
}

}  // namespace

QString WritingStore::defaultPath() { return appFolder() + QStringLiteral("/QuenbrookWriting.store"); }

std::unique_ptr<WritingStore> WritingStore::open(const QString& path, QString* problem) {
  QString why;
  const QString connection = newConnectionName();
  bool ok = ensureFolder(QFileInfo(path).absolutePath(), &why) && createPrivateFile(path, why);
  if (ok) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(path);
    ok = db.open();
    if (!ok) why = db.lastError().text();
    if (ok) ok = prepare(db, why);
    if (!ok) db.close();
  }
  if (ok) return std::unique_ptr<WritingStore>(new WritingStore(connection));
  QSqlDatabase::removeDatabase(connection);
  qCWarning(logCategory("writing"), "Cannot open %s: %s", qUtf8Printable(path), qUtf8Printable(why));
  if (problem) *problem = why;
  return nullptr;
}

WritingStore::WritingStore(QString connection) : connection_(std::move(connection)) {}

WritingStore::~WritingStore() {
  QSqlDatabase::database(connection_, false).close();
  QSqlDatabase::removeDatabase(connection_);
}

std::optional<std::vector<WritingSample>> WritingStore::fetchAll() {
  QSqlQuery q(QSqlDatabase::database(connection_));
  if (!q.exec(QStringLiteral("SELECT id, createdAt, text, app, bundle, site, title, field, replyingTo, vector,"
                             " embedder, acceptedShare, ending FROM WritingSample ORDER BY createdAt DESC, id DESC")))
    return std::nullopt;
  std::vector<WritingSample> out;
  while (q.next()) out.push_back(fromRow(q));
  return out;
}

bool WritingStore::insert(WritingSample& s) {
  QSqlQuery q(QSqlDatabase::database(connection_));
  q.prepare(QStringLiteral("INSERT INTO WritingSample (createdAt, text, app, bundle, site, title, field, replyingTo,"
                           " vector, embedder, acceptedShare, ending) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
  for (const QVariant& v : {QVariant(s.createdAt.toMSecsSinceEpoch()), text(s.text), text(s.app), text(s.bundle),
                            text(s.site), text(s.title), text(s.field), text(s.replyingTo), blob(s.vector),
                            text(s.embedder), QVariant(s.acceptedShare), text(s.ending)})
    q.addBindValue(v);
  if (!q.exec()) return false;
  s.id = q.lastInsertId().toLongLong();
  return true;
}

bool WritingStore::updateCreatedAt(const WritingSample& s) {
  QSqlQuery q(QSqlDatabase::database(connection_));
  q.prepare(QStringLiteral("UPDATE WritingSample SET createdAt = ? WHERE id = ?"));
  q.addBindValue(s.createdAt.toMSecsSinceEpoch());
  q.addBindValue(s.id);
  return q.exec();
}

bool WritingStore::saveVectors(const std::vector<WritingSample>& samples) {
  QSqlDatabase db = QSqlDatabase::database(connection_);
  if (!db.transaction()) return false;
  QSqlQuery q(db);
  q.prepare(QStringLiteral("UPDATE WritingSample SET vector = ?, embedder = ? WHERE id = ?"));
  for (const WritingSample& s : samples) {
    q.addBindValue(blob(s.vector));
    q.addBindValue(text(s.embedder));
    q.addBindValue(s.id);
    if (!q.exec()) {
      db.rollback();
      return false;
    }
  }
  return db.commit();
}

bool WritingStore::remove(RecordId id) {
  QSqlQuery q(QSqlDatabase::database(connection_));
  q.prepare(QStringLiteral("DELETE FROM WritingSample WHERE id = ?"));
  q.addBindValue(id);
  return q.exec();
}

bool WritingStore::removeAll() {
  QSqlQuery q(QSqlDatabase::database(connection_));
  // VACUUM rebuilds the file from live rows only, leaving no free pages.
  return q.exec(QStringLiteral("DELETE FROM WritingSample")) && q.exec(QStringLiteral("VACUUM"));
}

}  // namespace quen
