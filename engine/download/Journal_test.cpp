#include "engine/download/Journal.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace quen::engine {
namespace {

const std::string commitA(40, 'a');
const std::string commitB = "0123456789ABCDEFabcdef0123456789abcdef01";

class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/quen-journal-XXXXXX";
    root_ = ::mkdtemp(name);
    partial_ = root_ / "m.download";
    fd_ = ::open((root_ / "shard").c_str(), O_WRONLY | O_CREAT, 0644);
  }
  void TearDown() override {
    ::close(fd_);
    std::filesystem::remove_all(root_);
  }
  static void write(const std::filesystem::path& p, const std::string& s) { std::ofstream(p) << s; }
  nlohmann::json onDisk() const {
    std::ifstream in(Journal::pathIn(partial_));
    std::stringstream s;
    s << in.rdbuf();
    return nlohmann::json::parse(s.str());
  }
  void leaveStray() const {
    std::filesystem::create_directories(partial_);
    write(partial_ / "stray.bin", "x");
  }

  std::filesystem::path root_, partial_;
  int fd_ = -1;
  Source pinned{"o/cfg", commitA, "o/w", commitB};
};

TEST_F(JournalTest, ABranchRevisionWipesTheFolderEveryTimeAndWritesNoJournal) {
  leaveStray();
  Journal journal(partial_, {"o/cfg", "main", "o/w", commitB});
  EXPECT_FALSE(journal.enabled());
  EXPECT_FALSE(std::filesystem::exists(partial_ / "stray.bin"));
  EXPECT_TRUE(std::filesystem::is_directory(partial_));
  for (int i = 0; i < 20; ++i) journal.mark("s", i, fd_);
  journal.flush(fd_);
  EXPECT_FALSE(std::filesystem::exists(Journal::pathIn(partial_)));
}

TEST_F(JournalTest, AJournalOfTheSameSourceKeepsTheFolderAndItsPieces) {
  {
    Journal first(partial_, pinned);
    EXPECT_EQ(onDisk()["source"], "o/cfg@" + commitA + " o/w@" + commitB);
    for (int i = 0; i < 16; ++i) first.mark("model.safetensors", 100 + i, fd_);
  }
  write(partial_ / "stray.bin", "x");
  Journal again(partial_, pinned);
  EXPECT_TRUE(std::filesystem::exists(partial_ / "stray.bin"));
  EXPECT_TRUE(again.isDone("model.safetensors", 100));
  EXPECT_TRUE(again.isDone("model.safetensors", 115));
  EXPECT_FALSE(again.isDone("model.safetensors", 116));
  EXPECT_FALSE(again.isDone("other.safetensors", 100));
}

TEST_F(JournalTest, ForeignOrMalformedJournalsWipeTheFolder) {
  const std::string key = "o/cfg@" + commitA + " o/w@" + commitB;
  const std::string otherCommit = "o/cfg@" + std::string(40, 'c') + " o/w@" + commitB;
  const std::string cases[] = {
      R"({"source":")" + otherCommit + R"(","done":{}})",
      R"({"source":")" + key + R"(","done":{"s":["1","2"]}})",
      R"({"source":")" + key + R"(","done":{"s":[1.5]}})",
      R"({"source":")" + key + R"(","done":[]})",
      R"({"source":")" + key + R"("})",
      R"({"done":{}})",
      R"([1,2])",
      "not json",
  };
  for (const auto& text : cases) {
    leaveStray();
    std::filesystem::create_directories(Journal::pathIn(partial_).parent_path());
    write(Journal::pathIn(partial_), text);
    Journal journal(partial_, pinned);
    EXPECT_FALSE(std::filesystem::exists(partial_ / "stray.bin")) << text;
    EXPECT_EQ(onDisk()["done"], nlohmann::json::object()) << text;
  }
}

// A journal directly in the partial folder, where the hub's files land too,
// may be a hub's file: it counts as a partial download but is never read.
TEST_F(JournalTest, AJournalWhereTheHubsFilesLandIsNotRead) {
  const std::string key = "o/cfg@" + commitA + " o/w@" + commitB;
  leaveStray();
  write(partial_ / "resume.json", R"({"source":")" + key + R"(","done":{"model.safetensors":[0,8,16]}})");
  EXPECT_TRUE(Journal::existsIn(partial_));
  Journal journal(partial_, pinned);
  EXPECT_FALSE(journal.isDone("model.safetensors", 0));
  EXPECT_FALSE(std::filesystem::exists(partial_ / "stray.bin"));
  EXPECT_FALSE(std::filesystem::exists(partial_ / "resume.json"));
  EXPECT_EQ(onDisk()["done"], nlohmann::json::object());
  EXPECT_TRUE(Journal::existsIn(partial_));
  journal.finish();
  EXPECT_FALSE(Journal::existsIn(partial_));
}

TEST_F(JournalTest, EverySixteenthMarkSyncsAndSaves) {
  Journal journal(partial_, pinned);
  for (int i = 0; i < 15; ++i) journal.mark("s", i * 10, fd_);
  EXPECT_EQ(onDisk()["done"], nlohmann::json::object());
  journal.mark("s", 150, fd_);
  EXPECT_EQ(onDisk()["done"]["s"].size(), 16u);
  EXPECT_EQ(onDisk()["done"]["s"][0], 0);
  EXPECT_EQ(onDisk()["done"]["s"][15], 150);
  for (int i = 16; i < 31; ++i) journal.mark("s", i * 10, fd_);
  EXPECT_EQ(onDisk()["done"]["s"].size(), 16u);
  journal.mark("t", 8, fd_);
  EXPECT_EQ(onDisk()["done"]["s"].size(), 31u);
  EXPECT_EQ(onDisk()["done"]["t"], nlohmann::json::array({8}));
  journal.finish();
  EXPECT_FALSE(std::filesystem::exists(Journal::pathIn(partial_)));
}

TEST_F(JournalTest, AFailedSyncSavesNothing) {
  Journal journal(partial_, pinned);
  for (int i = 0; i < 16; ++i) journal.mark("s", i, -1);
  EXPECT_EQ(onDisk()["done"], nlohmann::json::object());
  journal.flush(fd_);
  EXPECT_EQ(onDisk()["done"]["s"].size(), 16u);
}

}  // namespace
}  // namespace quen::engine
