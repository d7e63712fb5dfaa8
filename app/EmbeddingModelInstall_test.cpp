#include "app/EmbeddingModelInstall.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <future>

namespace quen {
namespace {

void waitFor(const std::function<bool()>& condition) {
  QElapsedTimer timer;
  timer.start();
  while (!condition() && timer.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST(EmbeddingModelInstall, fetchesTheModelOnceIntoTheMemoriesFolder) {
  QTemporaryDir app;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> calls = 0;
  engine::Source asked;
  std::filesystem::path into;
  EmbeddingModelInstall model(app.path().toStdString(), nullptr,
                              [&](const engine::Source& source, const std::filesystem::path& folder,
                                  const engine::DownloadProgress& progress, const CancellationToken&) {
                                ++calls;
                                asked = source;
                                into = folder;
                                progress(10, 100);
                                released.wait();
                                std::filesystem::create_directories(folder);
                                std::ofstream(folder / "config.json") << "{}";
                                progress(100, 100);
                              });
  bool installedNow = false;
  QObject::connect(&model, &EmbeddingModelInstall::installedNow, [&] { installedNow = true; });
  EXPECT_FALSE(model.installed());
  model.fetch();
  waitFor([&] { return model.downloading(); });
  EXPECT_TRUE(model.downloading());
  model.fetch();  // already on its way
  release.set_value();
  waitFor([&] { return installedNow; });
  EXPECT_TRUE(installedNow);
  EXPECT_FALSE(model.downloading());
  EXPECT_TRUE(model.installed());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(asked.repo, "sentence-transformers/all-MiniLM-L6-v2");
  EXPECT_EQ(asked.weights, asked.repo);
  EXPECT_EQ(into, std::filesystem::path(app.path().toStdString()) / "models" / "all-MiniLM-L6-v2");

  model.fetch();  // in place: nothing more
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace quen
