#include "records/LocalStore.h"

#include "records/testing/RecordsFixture.h"

#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <unistd.h>

namespace quen {
namespace {

using LocalStoreTest = testing::RecordsTest;

QStringList& messages() {
  static QStringList list;
  return list;
}

void collect(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type >= QtWarningMsg) messages() << text;
}

TEST_F(LocalStoreTest, FirstRunCreatesOneSettingsRecordAndTheNextRunFindsIt) {
  const QString file = path("QuenbrookLocal.store");
  RecordId id = 0;
  {
    auto store = LocalStore::open(file);
    EXPECT_FALSE(store->inMemory());
    PersistedSettings s = store->settings();
    EXPECT_NE(s.id, 0);
    EXPECT_TRUE(s.everywhereOn);
    EXPECT_EQ(s.loaderMode, "sometimes");
    s.aboutMe = "I write short notes.";
    s.everywhereOn = false;
    EXPECT_TRUE(store->update(s));
    id = s.id;
  }
  auto store = LocalStore::open(file);
  const PersistedSettings again = store->settings();
  EXPECT_EQ(again.id, id);
  EXPECT_FALSE(again.everywhereOn);
  EXPECT_EQ(again.aboutMe, "I write short notes.");
  EXPECT_EQ(store->fetchSettings().size(), 1u);
}

TEST_F(LocalStoreTest, HoldsExactlyTheFourTablesAtVersionOne) {
  const QString file = path("QuenbrookLocal.store");
  LocalStore::open(file).reset();
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "inspect");
    db.setDatabaseName(file);
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"));
    QStringList tables;
    while (q.next()) tables << q.value(0).toString();
    EXPECT_EQ(tables, QStringList({"AcceptedSample", "DisabledHost", "PersistedSettings", "SavedFeedback"}));
    ASSERT_TRUE(q.exec("PRAGMA user_version"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 10000);
  }
  QSqlDatabase::removeDatabase("inspect");
}

TEST_F(LocalStoreTest, OneDisabledHostPerHost) {
  auto store = LocalStore::open(path("QuenbrookLocal.store"));
  DisabledHost a("example.com"), b("example.com"), c("other.org");
  ASSERT_TRUE(store->insert(a));
  ASSERT_TRUE(store->insert(b));
  ASSERT_TRUE(store->insert(c));
  EXPECT_EQ(a, b);  // the same record
  ASSERT_EQ(store->fetchDisabledHosts().size(), 2u);
  ASSERT_TRUE(store->remove(a));
  const auto left = store->fetchDisabledHosts();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].host, "other.org");
}

TEST_F(LocalStoreTest, FeedbackAndSamplesKeepTheirFieldsAndOrder) {
  const QString file = path("QuenbrookLocal.store");
  {
    auto store = LocalStore::open(file);
    SavedFeedback older("first");
    older.createdAt = QDateTime(QDate(2026, 3, 1), QTime(10, 0, 0, 250), Qt::UTC);
    SavedFeedback newer("second");
    newer.createdAt = older.createdAt.addSecs(60);
    ASSERT_TRUE(store->insert(newer));
    ASSERT_TRUE(store->insert(older));
    AcceptedSample sample("Thanks, see you then.", "mail.example.com");
    ASSERT_TRUE(store->insert(sample));
    EXPECT_TRUE(store->save());
  }
  auto store = LocalStore::open(file);
  const auto feedback = store->fetchFeedback(LocalStore::Order::newestFirst);
  ASSERT_EQ(feedback.size(), 2u);
  EXPECT_EQ(feedback[0].message, "second");
  EXPECT_EQ(feedback[1].message, "first");
  EXPECT_EQ(feedback[1].createdAt, QDateTime(QDate(2026, 3, 1), QTime(10, 0, 0, 250), Qt::UTC));
  const auto samples = store->fetchAcceptedSamples();
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_EQ(samples[0].text, "Thanks, see you then.");
  EXPECT_EQ(samples[0].host, "mail.example.com");
  ASSERT_TRUE(store->remove(samples[0]));
  EXPECT_TRUE(store->fetchAcceptedSamples().empty());
}

TEST_F(LocalStoreTest, AStoreThatCannotBeOpenedRunsInMemory) {
  // A damaged file, and a folder path taken by an ordinary file.
  writeFile(path("damaged.store"), QByteArray(4096, 'x'));
  writeFile(path("plain"), "x");
  for (const QString& file : {path("damaged.store"), path("plain/QuenbrookLocal.store")}) {
    auto store = LocalStore::open(file);
    EXPECT_TRUE(store->inMemory()) << file.toStdString();
    PersistedSettings s = store->settings();
    EXPECT_NE(s.id, 0);
    EXPECT_EQ(store->settings().id, s.id);
    DisabledHost h("example.com");
    EXPECT_TRUE(store->insert(h));
  }
  EXPECT_EQ(readFile(path("damaged.store")), QByteArray(4096, 'x'));
}

TEST_F(LocalStoreTest, ANewFileIsTheUsersOnlyAndAnOldOneKeepsItsPermissions) {
  const QString file = path("QuenbrookLocal.store");
  {
    auto store = LocalStore::open(file);
    PersistedSettings s = store->settings();
    s.aboutMe = "private";
    ASSERT_TRUE(store->update(s));
  }
  EXPECT_EQ(permissions(file), 0600);
  ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
  EXPECT_FALSE(LocalStore::open(file)->inMemory());
  EXPECT_EQ(permissions(file), 0640);
}

// Another program's database, or another version of ours, is never
// rewritten: the store runs in memory, where saves work, and warns.
TEST_F(LocalStoreTest, AFileOfAnotherShapeIsLeftAloneAndTheStoreRunsInMemory) {
  struct Case {
    const char* name;
    QStringList statements;
  } cases[] = {
      {"other columns",
       {"CREATE TABLE PersistedSettings (id INTEGER PRIMARY KEY, theme TEXT NOT NULL)", "PRAGMA user_version = 10000"}},
      {"a missing column",
       {"CREATE TABLE PersistedSettings (id INTEGER PRIMARY KEY, everywhereOn INTEGER NOT NULL)",
        "PRAGMA user_version = 10000"}},
      {"another version",
       {"CREATE TABLE DisabledHost (id INTEGER PRIMARY KEY, host TEXT NOT NULL UNIQUE)", "PRAGMA user_version = 20000"}},
      {"another program's tables", {"CREATE TABLE notes (body TEXT)"}},
  };
  for (const Case& c : cases) {
    const QString file = path(QString(c.name).replace(u' ', u'-') + ".store");
    {
      QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "foreign");
      db.setDatabaseName(file);
      ASSERT_TRUE(db.open());
      QSqlQuery q(db);
      for (const QString& statement : c.statements) ASSERT_TRUE(q.exec(statement)) << statement.toStdString();
    }
    QSqlDatabase::removeDatabase("foreign");
    const QByteArray bytes = readFile(file);

    messages().clear();
    const auto previous = qInstallMessageHandler(collect);
    auto store = LocalStore::open(file);
    qInstallMessageHandler(previous);
    EXPECT_TRUE(store->inMemory()) << c.name;
    ASSERT_EQ(messages().size(), 1) << c.name;
    EXPECT_TRUE(messages()[0].contains("keeping settings in memory")) << messages()[0].toStdString();
    PersistedSettings s = store->settings();
    s.voiceNote = "brief";
    EXPECT_TRUE(store->update(s)) << c.name;
    EXPECT_EQ(store->settings().voiceNote, "brief");
    store.reset();
    EXPECT_EQ(readFile(file), bytes) << c.name;
  }
}

// A store with a settings record and enough hosts to fill several pages.
void makeStore(const QString& file, const QString& aboutMe) {
  {
    auto store = LocalStore::open(file);
    PersistedSettings s = store->settings();
    s.aboutMe = aboutMe;
    ASSERT_TRUE(store->update(s));
  }
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "fill");
    db.setDatabaseName(file);
    ASSERT_TRUE(db.open());
    ASSERT_TRUE(db.transaction());
    QSqlQuery q(db);
    for (int i = 0; i < 400; ++i)
      ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO DisabledHost (host) VALUES ('host-%1.example.com')").arg(i)));
    ASSERT_TRUE(db.commit());
  }
  QSqlDatabase::removeDatabase("fill");
}

TEST_F(LocalStoreTest, AFileWithDamagedTablePagesIsLeftAloneAndTheStoreRunsInMemory) {
  const QString file = path("QuenbrookLocal.store");
  makeStore(file, "kept");
  {
    // The header and the schema page stay good; the table pages do not.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_GT(f.size(), 3 * 4096);
    f.seek(3 * 4096);
    f.write(QByteArray(f.size() - 3 * 4096, char(0xa5)));
  }
  const QByteArray bytes = readFile(file);
  messages().clear();
  const auto previous = qInstallMessageHandler(collect);
  auto store = LocalStore::open(file);
  qInstallMessageHandler(previous);
  EXPECT_TRUE(store->inMemory());
  ASSERT_FALSE(messages().isEmpty());
  EXPECT_TRUE(messages()[0].contains("keeping settings in memory")) << messages()[0].toStdString();
  EXPECT_TRUE(store->problem().startsWith("The settings file cannot be used")) << store->problem().toStdString();
  QStringList told;
  store->setProblemListener([&](const QString& problem) { told << problem; });
  EXPECT_EQ(told, QStringList{store->problem()});
  PersistedSettings s = store->settings();
  s.voiceNote = "brief";
  EXPECT_TRUE(store->update(s));
  EXPECT_EQ(store->settings().voiceNote, "brief");
  store.reset();
  EXPECT_EQ(readFile(file), bytes);
}

// Sets the immutable attribute for the test's life: the one way to make a
// file read-only for root, who writes through permissions.
class Immutable {
 public:
  explicit Immutable(const QString& file) : file_(file) {
    if (::geteuid() != 0) {
      QFile::setPermissions(file, QFile::ReadOwner);
      ok_ = true;
      return;
    }
    ok_ = QProcess::execute("chattr", {"+i", file}) == 0;
  }
  ~Immutable() {
    if (::geteuid() == 0) QProcess::execute("chattr", {"-i", file_});
    QFile::setPermissions(file_, QFile::ReadOwner | QFile::WriteOwner);
  }
  bool ok() const { return ok_; }

 private:
  QString file_;
  bool ok_ = false;
};

TEST_F(LocalStoreTest, AReadOnlyFileIsReadIntoMemoryWithAWarning) {
  const QString file = path("QuenbrookLocal.store");
  makeStore(file, "from the file");
  const QByteArray bytes = readFile(file);
  Immutable readOnly(file);
  ASSERT_TRUE(readOnly.ok()) << "chattr +i failed";
  messages().clear();
  const auto previous = qInstallMessageHandler(collect);
  auto store = LocalStore::open(file);
  qInstallMessageHandler(previous);
  EXPECT_TRUE(store->inMemory());
  ASSERT_EQ(messages().size(), 1);
  EXPECT_TRUE(messages()[0].contains("is read-only")) << messages()[0].toStdString();
  EXPECT_TRUE(store->problem().contains("read-only")) << store->problem().toStdString();
  // What the file held is there, and changes hold for the run.
  PersistedSettings s = store->settings();
  EXPECT_EQ(s.aboutMe, "from the file");
  EXPECT_EQ(store->fetchDisabledHosts().size(), 400u);
  s.aboutMe = "changed";
  EXPECT_TRUE(store->update(s));
  EXPECT_EQ(store->settings().aboutMe, "changed");
  store.reset();
  EXPECT_EQ(readFile(file), bytes);
}

TEST_F(LocalStoreTest, WritesThatFindTheFileLockedWaitAndGoThroughOnceItIsFree) {
  const QString file = path("QuenbrookLocal.store");
  makeStore(file, "before");
  auto store = LocalStore::open(file);
  ASSERT_FALSE(store->inMemory());
  PersistedSettings s = store->settings();

  // Another program holds the write lock until its input closes.
  QProcess other;
  other.start("python3", {"-c",
                          "import sqlite3, sys\n"
                          "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                          "c.execute('BEGIN IMMEDIATE')\n"
                          "print('locked', flush=True)\n"
                          "sys.stdin.read()\n",
                          file});
  ASSERT_TRUE(other.waitForReadyRead(30000)) << other.readAllStandardError().toStdString();
  ASSERT_EQ(other.readAllStandardOutput().trimmed(), "locked");

  messages().clear();
  const auto previous = qInstallMessageHandler(collect);
  s.aboutMe = "first";
  EXPECT_TRUE(store->update(s));
  s.aboutMe = "second";
  EXPECT_TRUE(store->update(s));
  DisabledHost h("late.example.com");
  EXPECT_TRUE(store->insert(h));
  qInstallMessageHandler(previous);
  EXPECT_EQ(store->waitingWrites(), 3);
  ASSERT_FALSE(messages().isEmpty());
  EXPECT_TRUE(messages()[0].contains("locked by another program")) << messages()[0].toStdString();
  EXPECT_TRUE(store->problem().contains("locked")) << store->problem().toStdString();

  other.closeWriteChannel();
  ASSERT_TRUE(other.waitForFinished(30000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return store->waitingWrites() == 0; }, 30000));
  EXPECT_TRUE(store->problem().isEmpty());
  store.reset();
  auto again = LocalStore::open(file);
  EXPECT_EQ(again->settings().aboutMe, "second");
  EXPECT_EQ(again->fetchDisabledHosts().size(), 401u);
}

}  // namespace
}  // namespace quen
