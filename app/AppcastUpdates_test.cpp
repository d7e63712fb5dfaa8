// The update component against a feed server of the tests' own: a newer
// build is downloaded, verified, unpacked and swapped in; every bad answer
// leaves the installed program as it was, with a clear reason.

#include "app/AppcastUpdates.h"

#include "app/UpdateSignature.h"
#include "app/Updater.h"
#include "app/testing/FeedServer.h"
#include "app/testing/TestFiles.h"
#include "settings/styles/testing/Pictures.h"
#include "settings/styles/testing/WindowFit.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <openssl/evp.h>

#include <gtest/gtest.h>

namespace quen {
namespace {

using testing::FeedServer;
using testing::readFile;
using testing::writeFile;

// An Ed25519 key pair for the test: base64 public key, and a signer.
struct TestKey {
  TestKey() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &key);
    EVP_PKEY_CTX_free(ctx);
  }
  ~TestKey() { EVP_PKEY_free(key); }
  QString publicKey() const {
    unsigned char raw[32];
    size_t n = sizeof raw;
    EVP_PKEY_get_raw_public_key(key, raw, &n);
    return QString::fromLatin1(QByteArray(reinterpret_cast<char*>(raw), int(n)).toBase64());
  }
  QByteArray sign(const QByteArray& data) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
    unsigned char sig[64];
    size_t n = sizeof sig;
    EVP_DigestSign(ctx, sig, &n, reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()));
    EVP_MD_CTX_free(ctx);
    return QByteArray(reinterpret_cast<char*>(sig), int(n)).toBase64();
  }
  EVP_PKEY* key = nullptr;
};

QByteArray feed(const QList<std::tuple<int, QString, QString, qint64>>& items) {
  QByteArray xml = R"(<?xml version="1.0"?><rss version="2.0" xmlns:qb="https://quenbrook.app/xml/appcast"><channel>)";
  for (const auto& [build, version, url, length] : items) {
    xml += "<item><title>Quenbrook " + version.toUtf8() + "</title><qb:version>" + QByteArray::number(build) +
           "</qb:version><qb:shortVersion>" + version.toUtf8() + "</qb:shortVersion><enclosure url=\"" +
           url.toUtf8() + "\" length=\"" + QByteArray::number(length) + "\" type=\"application/gzip\"/></item>";
  }
  return xml + "</channel></rss>";
}

class DelegateLog : public UpdateFrameworkDelegate {
 public:
  std::optional<QString> feedURL() override { return feed; }
  void didFindUpdate(const QString& v) override { found << v; }
  void didFinishUpdateCycle(const std::optional<QString>& e) override { finished << e.value_or("ok"); }
  void willScheduleUpdateCheck(double) override { ++scheduled; }
  void didNotScheduleUpdateCheck() override { ++unscheduled; }
  void willInstallUpdate() override { ++willInstall; }
  void didFailToInstall(const QString& e) override { failed << e; }
  bool installUpdateOnQuit(const QString& v, std::function<void()> install) override {
    ready << v;
    installNow = std::move(install);
    return true;
  }

  std::optional<QString> feed;
  QStringList found, finished, ready, failed;
  int scheduled = 0, unscheduled = 0, willInstall = 0;
  std::function<void()> installNow;
};

class AppcastTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path() + "/config");
    home = dir.path() + "/home";
    bundle = home + "/.local/lib/Quenbrook";
    writeProgram(bundle, "installed");
    log.feed = server.url("/appcast.xml");
  }

  // A program folder whose program, when started, writes its name into
  // the file that QUEN_MARKER names.
  static void writeProgram(const QString& folder, const QByteArray& name) {
    writeFile(folder + "/bin/quenbrook", "#!/bin/sh\necho " + name + " > \"$QUEN_MARKER\"\n");
    QFile::setPermissions(folder + "/bin/quenbrook", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    writeFile(folder + "/share/version", name);
  }

  // A program folder packed as the build of `build` and `version` would be.
  QByteArray archiveOf(const QByteArray& name, qint64 build = 6, const QByteArray& version = "1.6") {
    const QString folder = dir.path() + "/made-" + name + "-" + QString::number(build);
    writeProgram(folder, name);
    writeFile(folder + "/share/quenbrook/version", "version=" + version + "\nbuild=" + QByteArray::number(build) + "\n");
    QProcess tar;
    tar.start("tar", {"-czf", "-", "-C", folder, "."});
    EXPECT_TRUE(tar.waitForFinished(30000));
    return tar.readAllStandardOutput();
  }

  void serveBuild(int build, const QString& version, const QByteArray& archive, std::optional<QByteArray> signature,
                  qint64 length = -2) {
    const QString path = QStringLiteral("/quenbrook-%1.tar.gz").arg(build);
    server.serve(path, {200, archive});
    if (signature) server.serve(path + ".sig", {200, *signature});
    server.serve("/appcast.xml", {200, feed({{build, version, server.url(path), length == -2 ? archive.size() : length}})});
  }

  std::unique_ptr<AppcastUpdates> make() {
    AppcastUpdates::Options o;
    o.tar = tar;
    o.executable = bundle + "/bin/quenbrook";
    o.runningBuild = 5;
    o.keys = {key.publicKey()};
    o.home = home;
    o.startDetached = [this](const QString& program, const QStringList& args) {
      started << (QStringList{program} + args);
      QProcess p;
      p.setProgram(program);
      p.setArguments(args);
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert("QUEN_MARKER", dir.path() + "/marker");
      p.setProcessEnvironment(env);
      return p.startDetached();
    };
    o.quit = [this] { ++quits; };
    o.tell = [this](const QString& text) { told << text; };
    auto u = std::make_unique<AppcastUpdates>(o);
    u->start(&log);
    return u;
  }

  // Runs one background check to its end.
  void checkOnce(AppcastUpdates& u) {
    const qsizetype before = log.finished.size();
    u.checkForUpdatesInBackground();
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.finished.size() > before; }, 30000));
  }

  void expectUntouched(AppcastUpdates& u) {
    EXPECT_EQ(readFile(bundle + "/share/version"), "installed");
    EXPECT_TRUE(log.ready.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(bundle + ".update"));
    EXPECT_TRUE(QDir(QFileInfo(bundle).absolutePath()).entryList({".quenbrook-update-*"}, QDir::Hidden | QDir::Files).isEmpty());
    EXPECT_TRUE(u.canCheckForUpdates());
  }

  QTemporaryDir dir;
  QString home, bundle;
  QString tar = QStringLiteral("tar");
  FeedServer server;
  TestKey key;
  DelegateLog log;
  QList<QStringList> started;
  QStringList told;
  int quits = 0;
};

TEST_F(AppcastTest, ANewerBuildIsVerifiedUnpackedAndSwappedInOnInstall) {
  const QByteArray archive = archiveOf("new");
  serveBuild(6, "1.6", archive, key.sign(archive));
  auto u = make();
  EXPECT_EQ(log.scheduled, 1);
  checkOnce(*u);
  EXPECT_EQ(log.finished.last(), "ok") << u->lastError().toStdString();
  EXPECT_EQ(log.found, QStringList{"1.6"});
  ASSERT_EQ(log.ready, QStringList{"1.6"});
  EXPECT_TRUE(u->lastUpdateCheckDate().has_value());
  EXPECT_EQ(readFile(bundle + "/share/version"), "installed") << "nothing changes before the install";

  log.installNow();
  EXPECT_EQ(log.willInstall, 1);
  EXPECT_EQ(readFile(bundle + "/share/version"), "new");
  EXPECT_FALSE(QFileInfo::exists(bundle + ".update"));
  EXPECT_FALSE(QFileInfo::exists(bundle + ".old"));
  ASSERT_EQ(started.size(), 1);
  EXPECT_EQ(started[0], (QStringList{"/bin/sh", "-c", "sleep 1; exec \"$0\"", bundle + "/bin/quenbrook"}));
  EXPECT_EQ(quits, 1);
  // The relaunch starts the new copy.
  EXPECT_TRUE(QTest::qWaitFor([&] { return readFile(dir.path() + "/marker").trimmed() == "new"; }, 10000));
}

TEST_F(AppcastTest, UnpackingLeavesTheMainThreadFree) {
  // A tar that waits until the test, on the main thread, lets it go; it
  // gives up after 5 s, which is what a blocked main thread would cause.
  const QString started = dir.path() + "/tar-started", release = dir.path() + "/tar-release";
  tar = dir.path() + "/slow-tar";
  writeFile(tar, ("#!/bin/sh\ntouch '" + started + "'\ni=0\nwhile [ ! -e '" + release +
                  "' ]; do i=$((i+1)); [ $i -gt 500 ] && exit 1; sleep 0.01; done\nexec tar \"$@\"\n")
                     .toUtf8());
  QFile::setPermissions(tar, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QByteArray archive = archiveOf("new");
  serveBuild(6, "1.6", archive, key.sign(archive));
  auto u = make();
  u->checkForUpdatesInBackground();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(started); }, 30000));
  bool handled = false;
  QTimer::singleShot(0, [&] { handled = true; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return handled; }, 2000));
  EXPECT_TRUE(log.finished.isEmpty()) << "the unpack is still under way: " << log.finished.join(", ").toStdString();
  writeFile(release);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !log.finished.isEmpty(); }, 30000));
  EXPECT_EQ(log.finished.last(), "ok");
  EXPECT_EQ(log.ready, QStringList{"1.6"});
  EXPECT_TRUE(QDir(QFileInfo(bundle).absolutePath()).entryList({".quenbrook-update-*"}, QDir::Hidden | QDir::Files).isEmpty())
      << "the downloaded archive is removed";
}

TEST_F(AppcastTest, AFailedSwapIsToldAndLeavesTheRunningVersion) {
  const QByteArray archive = archiveOf("new");
  serveBuild(6, "1.6", archive, key.sign(archive));
  auto u = make();
  checkOnce(*u);
  ASSERT_EQ(log.ready, QStringList{"1.6"});
  // Something the old copy cannot be moved onto stands in its way.
  writeFile(bundle + ".old", "in the way");
  log.installNow();
  EXPECT_EQ(readFile(bundle + "/share/version"), "installed");
  EXPECT_TRUE(started.isEmpty());
  EXPECT_EQ(quits, 0);
  ASSERT_EQ(log.failed.size(), 1);
  EXPECT_EQ(log.failed[0], "The update could not replace " + bundle);
  ASSERT_EQ(told.size(), 1) << "the user hears of it, not only the log";
  EXPECT_EQ(told[0], "Couldn't install the update. The update could not replace " + bundle +
                         ". This version keeps running; check for updates again to retry.");
  QMessageBox* box = updateMessageBox(told[0]);
  box->show();
  expectFits(*box, "update-install-failed");
  savePicture(renderWidget(*box), "update-install-failed");
  box->close();
}

TEST_F(AppcastTest, AUsersCheckInABuildWithoutAFeedSaysWhereUpdatesComeFrom) {
  log.feed = std::nullopt;
  auto u = make();
  const qsizetype before = log.finished.size();
  u->checkForUpdates();
  ASSERT_TRUE(QTest::qWaitFor([&] { return log.finished.size() > before; }, 30000));
  ASSERT_EQ(told, QStringList{AppcastUpdates::noFeedText()});
  EXPECT_TRUE(told[0].contains("package manager"));
  QMessageBox* box = updateMessageBox(told[0]);
  box->show();
  expectFits(*box, "update-no-feed");
  savePicture(renderWidget(*box), "update-no-feed");
  box->close();
}

TEST_F(AppcastTest, EveryBadAnswerLeavesTheProgramAsItWas) {
  const QByteArray archive = archiveOf("new");
  const QByteArray otherSigned = TestKey().sign(archive);
  const QByteArray oldArchive = archiveOf("old", 4, "1.4");
  const QByteArray sameBuild = archiveOf("same", 5, "1.5");
  const QByteArray unversioned = [&] {
    const QString folder = dir.path() + "/made-unversioned";
    writeProgram(folder, "unversioned");
    QProcess tar;
    tar.start("tar", {"-czf", "-", "-C", folder, "."});
    EXPECT_TRUE(tar.waitForFinished(30000));
    return tar.readAllStandardOutput();
  }();
  QList<std::tuple<int, QString, QString, qint64>> many;
  for (int i = 0; i < 1001; ++i) many.append({1, "0.1", "https://example.org/a.tar.gz", 1});
  const QByteArray manyItems = feed(many);
  const QByteArray hugeFeed = feed({}).replace("<channel>", "<channel>" + QByteArray(5 * 1024 * 1024, ' '));
  struct Case {
    const char* name;
    std::function<void()> serve;
    QString reason;
  } cases[] = {
      {"signed by another key", [&] { serveBuild(6, "1.6", archive, otherSigned); }, "signature does not match"},
      {"no signature", [&] { serveBuild(6, "1.6", archive, std::nullopt); }, "has no signature"},
      {"a garbled signature", [&] { serveBuild(6, "1.6", archive, "not base64!"); }, "signature does not match"},
      {"truncated archive",
       [&] { serveBuild(6, "1.6", archive.left(archive.size() / 2), key.sign(archive), archive.size()); },
       "incomplete"},
      {"signed but not an archive", [&] { serveBuild(6, "1.6", "junk", key.sign("junk")); }, "could not be unpacked"},
      {"an older build", [&] { serveBuild(4, "1.4", archive, key.sign(archive)); }, "ok"},
      // The feed is not signed: an old signed archive listed as a new build.
      {"an old archive listed as new",
       [&] { serveBuild(99, "9.9", oldArchive, key.sign(oldArchive)); }, "holds version 1.4 (4), not the feed's 9.9 (99)"},
      {"another version text", [&] { serveBuild(6, "1.6.1", archive, key.sign(archive)); }, "not the feed's"},
      {"an archive that does not say its version",
       [&] { serveBuild(6, "1.6", unversioned, key.sign(unversioned)); }, "does not say its version"},
      {"an archive that says the running build",
       [&] { serveBuild(7, "1.7", sameBuild, key.sign(sameBuild)); }, "not the feed's"},
      {"longer than the feed says",
       [&] {
         serveBuild(6, "1.6", archive + QByteArray(8 * 1024 * 1024, 'x'), key.sign(archive), 100);
       },
       "larger than the feed says (100 bytes)"},
      {"a feed of too many items", [&] { server.serve("/appcast.xml", {200, manyItems}); }, "more than 1000 items"},
      {"a feed too large", [&] { server.serve("/appcast.xml", {200, hugeFeed}); }, "larger than 4194304 bytes"},
      {"the same build", [&] { serveBuild(5, "1.5", archive, key.sign(archive)); }, "ok"},
      {"malformed feed", [&] { server.serve("/appcast.xml", {200, "<rss><channel><item>"}); }, "not valid XML"},
      {"not a feed", [&] { server.serve("/appcast.xml", {200, "<html></html>"}); }, "not an RSS feed"},
      {"server error", [&] { server.serve("/appcast.xml", {500, "oops"}); }, "answered 500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log = DelegateLog{};
    log.feed = server.url("/appcast.xml");
    server.clear();
    c.serve();
    auto u = make();
    checkOnce(*u);
    EXPECT_TRUE(log.finished.last().contains(c.reason)) << log.finished.last().toStdString();
    expectUntouched(*u);
  }
}

TEST_F(AppcastTest, TheFeedAddressMayChangeWhereUpdatesComeFromNeverWhetherTheyAreChecked) {
  struct Case {
    std::optional<QString> feed;
    QString reason;
  } cases[] = {
      {QStringLiteral("http://example.org/appcast.xml"), "must be an HTTPS address"},
      {QStringLiteral("file:///etc/passwd"), "must be an HTTPS address"},
      {QStringLiteral(""), "This build has no update feed"},
      {std::nullopt, "This build has no update feed"},  // and this build has none of its own
  };
  for (const Case& c : cases) {
    log = DelegateLog{};
    log.feed = c.feed;
    auto u = make();
    checkOnce(*u);
    EXPECT_TRUE(log.finished.last().contains(c.reason)) << log.finished.last().toStdString();
    expectUntouched(*u);
  }
  EXPECT_TRUE(allowedUpdateUrl(QUrl("https://updates.example.org/a.xml")));
  EXPECT_TRUE(allowedUpdateUrl(QUrl("http://127.0.0.1:8080/a.xml")));
  EXPECT_TRUE(allowedUpdateUrl(QUrl("http://localhost/a.xml")));
  EXPECT_FALSE(allowedUpdateUrl(QUrl("http://127.0.0.1.example.org/a.xml")));
}

TEST_F(AppcastTest, ACopyOutsideItsOwnFolderChecksButNeverReplacesItself) {
  bundle = dir.path() + "/build";  // a build folder, say
  writeProgram(bundle, "installed");
  const QByteArray archive = archiveOf("new");
  serveBuild(6, "1.6", archive, key.sign(archive));
  auto u = make();
  checkOnce(*u);
  EXPECT_EQ(log.found, QStringList{"1.6"});
  EXPECT_TRUE(log.finished.last().contains("cannot replace itself")) << log.finished.last().toStdString();
  expectUntouched(*u);
}

TEST_F(AppcastTest, SignaturesVerifyOnlyWithATrustedKey) {
  const QByteArray data = "archive bytes";
  const QByteArray sig = key.sign(data);
  EXPECT_TRUE(verifyUpdateSignature(data, sig, {key.publicKey()}));
  EXPECT_TRUE(verifyUpdateSignature(data, sig, {"garbage", key.publicKey()}));
  EXPECT_FALSE(verifyUpdateSignature(data + "x", sig, {key.publicKey()}));
  EXPECT_FALSE(verifyUpdateSignature(data, sig, {TestKey().publicKey()}));
  EXPECT_FALSE(verifyUpdateSignature(data, sig, {}));
  EXPECT_FALSE(verifyUpdateSignature(data, sig.left(20), {key.publicKey()}));
  // The build's own key is always among the trusted ones.
  EXPECT_EQ(trustedUpdateKeys().value(0), builtInUpdateKey());
  QSettings("Quenbrook", "Quenbrook").setValue("updatePublicKeys", QStringList{key.publicKey()});
  EXPECT_TRUE(trustedUpdateKeys().contains(key.publicKey()));
  EXPECT_TRUE(trustedUpdateKeys().contains(builtInUpdateKey()));
}

}  // namespace
}  // namespace quen
