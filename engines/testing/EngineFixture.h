#pragma once
// A local engine over scripted opens and servers, in an application folder
// of its own, with a request log on a driven clock. Main thread.

#include "core/Clock.h"
#include "engines/LocalModelEngine.h"
#include "engines/testing/ScriptedServer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace quen::testing {

// Waits, running the event loop, until `done` holds; false when it never does.
template <class Done>
bool waitUntil(Done done) {
  return QTest::qWaitFor(done, 20000);
}

template <class T>
T resultOf(QFuture<T> future) {
  EXPECT_TRUE(waitUntil([&] { return future.isFinished(); })) << "the future never finished";
  return future.result();
}

class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    log.setDiskSwitch([] { return false; });
  }
  void TearDown() override {
    opener.releaseAll();
    qunsetenv("QUENBROOK_HOME");
  }

  static void install(const LocalModel& model) {
    ASSERT_TRUE(QDir().mkpath(modelFolder(model)));
    QFile config(modelFolder(model) + "/config.json");
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("{}");
  }

  // Loads the default model on `server` and switches the engine on.
  void bringUp(const std::shared_ptr<ModelServer>& server) {
    install(defaultModel());
    engine.setEnabled(true);
    const size_t index = opener.folders().size();
    engine.load();
    ASSERT_TRUE(waitUntil([&] { return opener.folders().size() > index; }));
    opener.succeed(index, server);
    ASSERT_TRUE(waitUntil([&] { return engine.status() == LocalModelEngine::Status::ready(); }));
  }

  // The engine reads its application folder when it is made.
  static bool useHome(const QTemporaryDir& dir) { return qputenv("QUENBROOK_HOME", dir.path().toUtf8()); }

  QTemporaryDir home;
  bool homeSet = useHome(home);
  ManualClock clock;
  RequestLog log{clock};
  ScriptedOpener opener;
  LocalModelEngine engine{opener.opener(), log};
};

}  // namespace quen::testing
