// A real install from the model hub, loaded afterwards by the runtime.

#include "engine/download/ModelDownloader.h"

#include "engine/Runner.h"
#include "engine/download/HubClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <mutex>

namespace quen::engine {
namespace {

TEST(ModelDownloaderHub, InstallsASmallModelThatTheRunnerLoadsAndRuns) {
  const std::string repo = "HuggingFaceTB/SmolLM2-135M-Instruct";
  try {
    hub::listFiles(repo, "main", CancellationToken());
  } catch (const hub::NetworkError& e) {
    GTEST_SKIP() << "hub unreachable: " << e.what();
  }
  char name[] = "/tmp/quen-hub-install-XXXXXX";
  const std::filesystem::path root = ::mkdtemp(name);
  const auto model = root / "models" / "smollm2-135m";
  std::filesystem::create_directories(model.parent_path());

  std::mutex m;
  std::vector<std::pair<int64_t, int64_t>> progress;
  const auto began = std::chrono::steady_clock::now();
  ModelDownloader::download({repo, "main", repo, "main"}, model, [&](int64_t d, int64_t t) {
    std::lock_guard lock(m);
    progress.emplace_back(d, t);
  }, CancellationToken());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::printf("installed %s: %lld weight bytes in %.1f s, %zu progress reports\n", repo.c_str(),
              static_cast<long long>(progress.empty() ? 0 : progress.back().second), seconds, progress.size());

  ASSERT_FALSE(progress.empty());
  EXPECT_GT(progress.back().second, 100'000'000);
  EXPECT_EQ(progress.back().first, progress.back().second);
  EXPECT_TRUE(std::filesystem::exists(model / "config.json"));
  EXPECT_TRUE(std::filesystem::exists(model / "tokenizer.json"));
  EXPECT_TRUE(std::filesystem::exists(model / "model.safetensors"));
  EXPECT_TRUE(std::filesystem::exists(model / ModelDownloader::sourceFileName));
  EXPECT_FALSE(std::filesystem::exists(ModelDownloader::partialFolder(model)));

  auto runner = Runner::load(model, false);
  ASSERT_NE(runner, nullptr);
  const auto rendered = runner->render("Answer briefly.", "", "The capital of France is");
  std::vector<QString> texts;
  runner->generate(rendered.head, rendered.rest, 8, {}, false, [&](const QString& s) {
    texts.push_back(s);
    return true;
  });
  EXPECT_FALSE(texts.empty());
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace quen::engine
