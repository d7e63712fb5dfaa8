// The model catalogue: lookup, installed state and disk size from real
// files, and the ratings the model browser shows.
#include "engines/LocalModel.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace quen;

namespace {

class CatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    qputenv("QUENBROOK_HOME", home.path().toUtf8());
  }
  void TearDown() override { qunsetenv("QUENBROOK_HOME"); }

  void writeFile(const QString& relative, qint64 bytes) {
    const QString path = modelsFolder() + "/" + relative;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(bytes, 'x'));
  }

  QTemporaryDir home;
};

TEST(Catalogue, EightPinnedEntriesWithTheDefaultFirst) {
  ASSERT_EQ(catalog().size(), 8);
  EXPECT_EQ(defaultModel().id, "gemma-4-e2b-it");
  EXPECT_TRUE(defaultModel().recommended);
  for (const LocalModel& m : catalog()) {
    EXPECT_EQ(m.revision.size(), 40) << m.id.toStdString();
    EXPECT_EQ(m.weightsRevision.size(), 40) << m.id.toStdString();
    EXPECT_EQ(m.fixMistralRegex, m.id == "ministral-3-3b-it") << m.id.toStdString();
    EXPECT_EQ(&find(m.id), &m);
  }
  for (const char* id : {"", "nope", "Gemma-4-E2B-it"}) EXPECT_EQ(find(id).id, "gemma-4-e2b-it") << id;
}

TEST(Catalogue, RatingsOfTheBuiltInEntries) {
  const std::map<QString, std::array<int, 3>> expected{
      {"gemma-4-e2b-it", {5, 4, 1}}, {"gemma-4-e4b-it", {5, 3, 1}},    {"qwen3.5-2b-it", {2, 5, 3}},
      {"ministral-3-3b-it", {1, 2, 1}}, {"llama-3.2-3b-it", {3, 4, 2}}, {"qwen3.5-0.8b-it", {1, 5, 5}},
      {"smollm3-3b-it", {3, 3, 2}},  {"lfm2.5-1.2b-it", {3, 5, 4}}};
  for (const LocalModel& m : catalog()) {
    const ModelRatings r = ratings(m);
    EXPECT_EQ((std::array<int, 3>{r.intelligence, r.speed, r.size}), expected.at(m.id)) << m.id.toStdString();
  }
  const ModelRatings first = ratings(defaultModel());
  EXPECT_EQ(first.intelligenceDetail, "86% of test cases had a suggestion worth sending as is");
  EXPECT_EQ(first.speedDetail, "0.16 s to the first suggestion");
  EXPECT_EQ(first.sizeDetail, "5.6 GB of memory while it runs, 4.9 GB to download");
}

TEST(Catalogue, RatingThresholdsAndUnmeasuredEntries) {
  LocalModel m = defaultModel();
  struct Share {
    int share;
    int score;
  };
  for (Share c : {Share{75, 5}, {74, 4}, {60, 4}, {59, 3}, {52, 3}, {51, 2}, {48, 2}, {47, 1}}) {
    m.sendableShare = c.share;
    EXPECT_EQ(ratings(m).intelligence, c.score) << c.share;
  }
  struct Seconds {
    double seconds;
    int score;
  };
  for (Seconds c : {Seconds{0.15, 5}, {0.25, 4}, {0.4, 3}, {0.7, 2}, {0.71, 1}}) {
    m.firstSeconds = c.seconds;
    EXPECT_EQ(ratings(m).speed, c.score) << c.seconds;
  }
  m.sendableShare.reset();
  m.firstSeconds.reset();
  m.memoryGB = 3.0;
  m.downloadGB = 2.0;
  const ModelRatings r = ratings(m);
  EXPECT_EQ(r.intelligence, 0);
  EXPECT_EQ(r.speed, 0);
  EXPECT_EQ(r.intelligenceDetail, "Not benchmarked yet");
  EXPECT_EQ(r.speedDetail, "Not measured yet");
  EXPECT_EQ(r.sizeDetail, "3 GB of memory while it runs, 2.0 GB to download");
}

TEST(Catalogue, LogoByExactMaker) {
  LocalModel m = defaultModel();
  for (auto [maker, logo] : std::vector<std::pair<QString, QString>>{{"Google", "ProviderGoogle"},
                                                                      {"Alibaba", "ProviderQwen"},
                                                                      {"Mistral AI", "ProviderMistral"},
                                                                      {"Meta", "ProviderMeta"},
                                                                      {"Hugging Face", "ProviderHuggingFace"},
                                                                      {"Liquid AI", "ProviderLiquid"},
                                                                      {"google", "ProviderLiquid"}}) {
    m.maker = maker;
    EXPECT_EQ(logoName(m), logo) << maker.toStdString();
  }
}

TEST(Catalogue, DiskSizeTextLooksAtTheUnroundedValue) {
  EXPECT_EQ(diskSizeText(qint64(12'345'678'901)), "12 GB on disk");
  EXPECT_EQ(diskSizeText(qint64(4'900'000'000)), "4.9 GB on disk");
  EXPECT_EQ(diskSizeText(qint64(9'990'000'000)), "10.0 GB on disk");
}

TEST_F(CatalogueTest, InstalledOnlyWithConfigAndSizedByAllocatedBlocks) {
  const LocalModel& m = defaultModel();
  EXPECT_FALSE(isInstalled(m));
  EXPECT_EQ(diskSizeText(m), std::nullopt);

  writeFile(m.id + "/model.safetensors", 3'000'000);
  EXPECT_FALSE(isInstalled(m)) << "a folder without config.json is not installed";
  EXPECT_EQ(diskSizeText(m), std::nullopt);

  writeFile(m.id + "/config.json", 10);
  writeFile(m.id + "/nested/tokenizer.json", 2'000'000);
  QFile::link(modelFolder(m) + "/config.json", modelFolder(m) + "/link.json");
  EXPECT_TRUE(isInstalled(m));
  EXPECT_EQ(installedFiles(m).size(), 3u) << "regular files only, nested ones included";
  // About 5 MB: far below a tenth of a gigabyte.
  EXPECT_EQ(diskSizeText(m), "0.0 GB on disk");
  writeFile(m.id + "/big.bin", 160'000'000);
  EXPECT_EQ(diskSizeText(m), "0.2 GB on disk");
  EXPECT_FALSE(isInstalled(catalog()[1]));
}

}  // namespace
