// The memories' embedding model fetched from the hub the way the app does,
// then loaded: it gives the vectors the test copy of the model gives.
#include "app/EmbeddingModelInstall.h"

#include "core/testing/TestModels.h"
#include "engine/download/HubClient.h"
#include "memory/BertSentenceEmbedder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quen {
namespace {

TEST(EmbeddingModelInstallHub, theFetchedModelLoadsAndEmbedsAsTheReferenceCopy) {
  const QString repo = QString::fromLatin1(BertSentenceEmbedder::defaultRepo);
  try {
    engine::hub::listFiles(repo.toStdString(), "main", CancellationToken());
  } catch (const engine::hub::NetworkError& e) {
    GTEST_SKIP() << "hub unreachable: " << e.what();
  }
  QUEN_REQUIRE_MODEL(reference, repo, {"*.json", "vocab.txt", "model.safetensors"});

  QTemporaryDir app;
  EmbeddingModelInstall model(app.path().toStdString(), nullptr);
  bool done = false;
  QObject::connect(&model, &EmbeddingModelInstall::installedNow, [&] { done = true; });
  model.fetch();
  QElapsedTimer timer;
  timer.start();
  while (!done && timer.elapsed() < 600000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const auto& errors = model.installs().installErrors();
    ASSERT_TRUE(errors.empty()) << errors.begin()->second.toStdString();
  }
  ASSERT_TRUE(done);
  ASSERT_TRUE(model.installed());

  BertSentenceEmbedder fetched(model.folder(), repo + "#main");
  BertSentenceEmbedder copy(reference.folder.toStdString(), repo + "#" + QDir(reference.folder).dirName());
  EXPECT_EQ(fetched.load(), repo + "#main");
  copy.load();
  EXPECT_EQ(fetched.maxTokens(), copy.maxTokens());
  for (const QString& text : {QStringLiteral("Lunch moved to Thursday"), QStringLiteral("Könnten Sie mir helfen?")}) {
    const auto a = fetched.embed(text), b = copy.embed(text);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->size(), b->size());
    for (size_t i = 0; i < a->size(); ++i) EXPECT_FLOAT_EQ((*a)[i], (*b)[i]) << i;
  }
}

}  // namespace
}  // namespace quen
