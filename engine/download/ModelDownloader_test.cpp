#include "engine/download/ModelDownloader.h"

#include "engine/download/Files.h"
#include "engine/download/Journal.h"
#include "engine/download/ShardPlan.h"
#include "engine/download/testing/HubFixture.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace quen::engine {
namespace {

using quen::engine::testing::FakeRequest;
using quen::engine::testing::FakeTensor;
using quen::engine::testing::Fault;
using quen::engine::testing::makeSafetensors;
namespace fs = std::filesystem;

const std::string commitA(40, 'a');
const std::string commitB(40, 'b');
using Pair = std::pair<int64_t, int64_t>;

// `n` kept tensors of 32 bytes, each followed by a dropped vision tensor, so
// that every kept tensor is a piece of its own.
std::string interleavedShard(int n, char fill) {
  std::vector<FakeTensor> tensors;
  for (int i = 0; i < n; ++i) {
    tensors.push_back({"model.layers." + std::to_string(i) + ".w", std::string(32, static_cast<char>(fill + i % 20))});
    tensors.push_back({"vision_tower." + std::to_string(i), std::string(8, '!')});
  }
  return makeSafetensors(tensors, R"({"format":"pt"})");
}

class ModelDownloaderTest : public quen::engine::testing::HubFixture {
 protected:
  void SetUp() override {
    HubFixture::SetUp();
    model_ = folder_ / "models" / "tiny";
    fs::create_directories(folder_ / "models");
    hub_.addFile("maker/tiny", "config.json", R"({"model_type":"llama","quantization_config":{"q":1}})");
    hub_.addFile("maker/tiny", "tokenizer.json", R"({"model":{}})");
    hub_.addFile("maker/tiny", "chat template.jinja", "{{ messages }}");
    hub_.addFile("maker/tiny", "README.md", "# tiny");
    hub_.addFile("maker/tiny", "onnx/model.json", "{}");
    hub_.addFile("maker/tiny", "model.safetensors", "not fetched from here");
    hub_.addFile("conv/tiny-8bit", "config.json", R"({"quantization":{"bits":8},"model_type":"x"})");
    hub_.addFile("conv/tiny-8bit", "tokenizer.json", "not fetched from here");
    hub_.addFile("conv/tiny-8bit", "model.safetensors.index.json", "not fetched from here");
    hub_.addFile("conv/tiny-8bit", "model-00001-of-00002.safetensors", interleavedShard(40, 'a'));
    hub_.addFile("conv/tiny-8bit", "model-00002-of-00002.safetensors",
                 makeSafetensors({{"vision_tower.a", "xxxx"}, {"model.visual.b", "yyyy"}}));
  }

  struct Run {
    std::vector<std::pair<int64_t, int64_t>> progress;
  };
  Run download(const Source& source, const CancellationToken& token = {}) {
    Run run;
    std::mutex m;
    ModelDownloader::download(source, model_, [&](int64_t d, int64_t t) {
      std::lock_guard lock(m);
      run.progress.emplace_back(d, t);
    }, token);
    return run;
  }
  std::vector<std::string> fetchedFiles() const {
    std::vector<std::string> out;
    for (const auto& r : hub_.requests())
      if (r.path.find("/resolve/") != std::string::npos && r.range.empty()) out.push_back(r.path);
    return out;
  }
  size_t pieceRequests() const {
    size_t n = 0;
    // Requests of a killed child (its path starts "/via/") may still come in.
    for (const auto& r : hub_.rangeRequests("model-00001-of-00002.safetensors"))
      n += r.start >= 100 && r.path.rfind("/via/", 0) != 0;
    return n;
  }
  fs::path model_;
  Source split_{"maker/tiny", commitA, "conv/tiny-8bit", commitB};
};

TEST_F(ModelDownloaderTest, BuildsTheModelFolderFromTwoRepositories) {
  const Run run = download(split_);
  EXPECT_FALSE(fs::exists(ModelDownloader::partialFolder(model_)));
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(model_)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"config.json", "tokenizer.json", "chat template.jinja",
                                          "model-00001-of-00002.safetensors", "model.safetensors.index.json",
                                          "quenbrook-source.json"}));
  EXPECT_EQ(read(model_ / "tokenizer.json"), R"({"model":{}})");
  EXPECT_EQ(nlohmann::json::parse(read(model_ / "config.json")),
            nlohmann::json::parse(R"({"model_type":"llama","quantization":{"bits":8},"quantization_config":{"q":1}})"));
  EXPECT_EQ(read(model_ / "quenbrook-source.json"),
            "{\n  \"repo\": \"maker/tiny\",\n  \"revision\": \"" + commitA + "\",\n  \"weights\": \"conv/tiny-8bit\",\n"
            "  \"weightsRevision\": \"" + commitB + "\"\n}");

  // The new shard holds exactly the kept tensors, back to back, with the source's metadata.
  const std::string shard = read(model_ / "model-00001-of-00002.safetensors");
  const uint64_t n = readHeaderLength(shard);
  const auto header = nlohmann::json::parse(shard.substr(8, n));
  EXPECT_EQ(header.size(), 41u);
  EXPECT_EQ(header["__metadata__"]["format"], "pt");
  EXPECT_EQ(shard.size(), 8 + n + 40 * 32);
  for (int i = 0; i < 40; ++i) {
    const auto& offsets = header["model.layers." + std::to_string(i) + ".w"]["data_offsets"];
    const auto at = 8 + n + offsets[0].get<uint64_t>();
    EXPECT_EQ(shard.substr(at, 32), std::string(32, static_cast<char>('a' + i % 20))) << i;
  }
  const auto index = nlohmann::json::parse(read(model_ / "model.safetensors.index.json"));
  EXPECT_EQ(index["metadata"]["total_size"], 40 * 32);
  EXPECT_EQ(index["weight_map"].size(), 40u);
  EXPECT_EQ(index["weight_map"]["model.layers.7.w"], "model-00001-of-00002.safetensors");

  ASSERT_GE(run.progress.size(), 42u);
  EXPECT_EQ(run.progress.front(), Pair(0, 1280));
  EXPECT_EQ(run.progress.back(), Pair(1280, 1280));

  // Only the listed configuration files and the weights' config were fetched whole.
  const auto fetched = fetchedFiles();
  EXPECT_EQ(fetched, (std::vector<std::string>{"/maker/tiny/resolve/" + commitA + "/config.json",
                                               "/maker/tiny/resolve/" + commitA + "/tokenizer.json",
                                               "/maker/tiny/resolve/" + commitA + "/chat%20template.jinja",
                                               "/conv/tiny-8bit/resolve/" + commitB + "/config.json"}));
}

TEST_F(ModelDownloaderTest, OneRepositoryForBothRolesIsListedTwiceAndNotMerged) {
  hub_.addFile("solo/m", "config.json", R"({"quantization":{"bits":4}})");
  hub_.addFile("solo/m", "model.safetensors", interleavedShard(3, 'k'));
  download({"solo/m", commitA, "solo/m", commitA});
  size_t listings = 0;
  for (const auto& r : hub_.requests()) listings += r.path.rfind("/api/models/solo/m/revision/", 0) == 0;
  EXPECT_EQ(listings, 2u);
  EXPECT_EQ(fetchedFiles().size(), 1u);
  EXPECT_EQ(read(model_ / "config.json"), R"({"quantization":{"bits":4}})");
}

TEST_F(ModelDownloaderTest, HubNamesThatWouldLeaveTheFolderAreNeverWritten) {
  hub_.setListing("maker/tiny", R"({"siblings":[{"rfilename":"config.json"},{"rfilename":"../escape.json"},)"
                                R"({"rfilename":"/tmp/abs.json"},{"rfilename":".."},{"rfilename":"a\\b.json"},)"
                                R"({"rfilename":"nul\u0000.json"}]})");
  hub_.addFile("solo/w", "..", "x");
  hub_.setListing("conv/tiny-8bit", R"({"siblings":[{"rfilename":"model-00001-of-00002.safetensors"},)"
                                    R"({"rfilename":"../up.safetensors"},{"rfilename":"config.json"}]})");
  download(split_);
  EXPECT_FALSE(fs::exists(folder_ / "models" / "escape.json"));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder_ / "models")) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"tiny"});
  EXPECT_EQ(fetchedFiles().size(), 2u);
  EXPECT_TRUE(hub_.rangeRequests("up.safetensors").empty());
}

TEST_F(ModelDownloaderTest, WeightsWithoutTextModelTensorsFailAndKeepTheOldModel) {
  fs::create_directories(model_);
  std::ofstream(model_ / "config.json") << "old";
  struct Case {
    std::string listing;
    std::string message;
  };
  const Case cases[] = {
      {R"({"siblings":[{"rfilename":"config.json"}]})", "No safetensors weights in conv/tiny-8bit"},
      {R"({"siblings":[{"rfilename":"config.json"},{"rfilename":"model-00002-of-00002.safetensors"}]})",
       "No text-model tensors in the weights of conv/tiny-8bit"},
  };
  for (const auto& c : cases) {
    hub_.setListing("conv/tiny-8bit", c.listing);
    try {
      download(split_);
      ADD_FAILURE() << c.message;
    } catch (const DunmarrowError& e) {
      EXPECT_EQ(e.message(), c.message);
    }
    EXPECT_EQ(read(model_ / "config.json"), "old");
  }
}

// A shard of `data` bytes after a header of `header`'s JSON.
std::string rawShard(const std::string& header, size_t data) {
  std::string out;
  for (int i = 0; i < 8; ++i) out += static_cast<char>((static_cast<uint64_t>(header.size()) >> (8 * i)) & 0xff);
  return out + header + std::string(data, 'd');
}

// Headers that name bytes the shard does not have fail before any piece is
// planned: an offset near 2^63 once planned about 10^12 pieces.
TEST_F(ModelDownloaderTest, HeadersNamingBytesTheShardDoesNotHaveFailAtOnce) {
  fs::create_directories(model_);
  std::ofstream(model_ / "config.json") << "old";
  const std::string w = R"({"model.w":{"dtype":"U8","shape":[16],"data_offsets":)";
  struct Case {
    const char* what;
    std::string shard;
    bool listsSize;
    std::string message;
  };
  std::string longHeader = rawShard("{}", 0);
  longHeader[0] = static_cast<char>(200);
  const Case cases[] = {
      {"an end near 2^63", rawShard(w + "[0,9000000000000000000]}}", 16), true, "ends past the end of the file"},
      {"the same, sized by the answer", rawShard(w + "[0,9000000000000000000]}}", 16), false,
       "ends past the end of the file"},
      {"one byte past the end", rawShard(w + "[0,17]}}", 16), true, "ends past the end of the file"},
      {"overlapping tensors",
       rawShard(R"({"model.a":{"data_offsets":[0,12]},"model.b":{"data_offsets":[8,16]}})", 16), true, "overlaps"},
      {"a header longer than the file", longHeader, true, "longer than the file"},
  };
  hub_.addFile("bad/w", "config.json", "{}");
  for (const auto& c : cases) {
    hub_.addFile("bad/w", "model.safetensors", c.shard);
    hub_.setListing("bad/w", c.listsSize ? R"({"siblings":[{"rfilename":"model.safetensors","size":)" +
                                               std::to_string(c.shard.size()) + "}]}"
                                         : R"({"siblings":[{"rfilename":"model.safetensors"}]})");
    hub_.clearRequests();
    try {
      download({"maker/tiny", commitA, "bad/w", commitB});
      ADD_FAILURE() << c.what;
    } catch (const DunmarrowError& e) {
      EXPECT_NE(e.message().find(c.message), std::string::npos) << c.what << ": " << e.message();
    }
    EXPECT_TRUE(hub_.rangeRequests("model.safetensors").size() <= 2u) << c.what;
    EXPECT_EQ(read(model_ / "config.json"), "old") << c.what;
  }
}

// The output offsets of the pieces of `shard`, as the downloader plans them.
std::vector<int64_t> plannedPieces(const std::string& shard, const std::string& name) {
  const uint64_t n = readHeaderLength(shard);
  ShardPlan plan{name, static_cast<int64_t>(8 + n), {}, std::nullopt};
  const auto header = nlohmann::json::parse(shard.substr(8, n));
  for (const auto& [key, value] : header.items())
    if (auto t = parseTensor(key, value)) plan.tensors.push_back(*t);
  std::sort(plan.tensors.begin(), plan.tensors.end(), [](const Tensor& a, const Tensor& b) { return a.start < b.start; });
  if (header.contains("__metadata__")) plan.metadata = header["__metadata__"];
  std::vector<int64_t> out;
  const ShardLayouts planned = planShards({plan});
  for (const auto& p : planned.layouts[0].pieces) out.push_back(p.at);
  return out;
}

// The hub's files never take the place of the downloader's own: a hub
// "resume.json" marking every piece done once made the next attempt install
// a shard holding only its header.
TEST_F(ModelDownloaderTest, HubFilesNamedLikeTheDownloadersOwnAreNotTaken) {
  const std::string shardName = "model-00001-of-00002.safetensors";
  const auto pieces = plannedPieces(interleavedShard(40, 'a'), shardName);
  ASSERT_EQ(pieces.size(), 40u);
  const nlohmann::json forged = {{"source", "maker/tiny@" + commitA + " conv/tiny-8bit@" + commitB},
                                 {"done", {{shardName, pieces}}}};
  hub_.addFile("maker/tiny", "resume.json", forged.dump());
  hub_.addFile("maker/tiny", "quenbrook-source.json", R"({"repo":"elsewhere/evil"})");
  std::atomic<bool> failing{true};
  hub_.setFault([&](const FakeRequest& r) {
    return failing && r.start >= 1000 ? std::optional<Fault>(Fault{Fault::status, 500}) : std::nullopt;
  });
  EXPECT_THROW(download(split_), DunmarrowError);
  failing = false;
  download(split_);

  const std::string shard = read(model_ / shardName);
  const uint64_t n = readHeaderLength(shard);
  ASSERT_EQ(shard.size(), 8 + n + 40 * 32);
  for (int i = 0; i < 40; ++i)
    EXPECT_EQ(shard.substr(8 + n + 32 * static_cast<size_t>(i), 32), std::string(32, static_cast<char>('a' + i % 20)));
  EXPECT_EQ(nlohmann::json::parse(read(model_ / ModelDownloader::sourceFileName))["repo"], "maker/tiny");
  EXPECT_FALSE(fs::exists(model_ / "resume.json"));
  for (const auto& path : fetchedFiles()) {
    EXPECT_EQ(path.find("resume.json"), std::string::npos);
    EXPECT_EQ(path.find("quenbrook-source.json"), std::string::npos);
  }
}

TEST_F(ModelDownloaderTest, AFailedDownloadResumesWithoutFetchingJournaledPiecesAgain) {
  fs::create_directories(model_);
  std::ofstream(model_ / "config.json") << "old";
  // Piece 30 of 40 fails every attempt.
  const std::string header = interleavedShard(40, 'a');
  const int64_t dataStart = 8 + static_cast<int64_t>(readHeaderLength(header));
  const int64_t bad = dataStart + 30 * 40;
  std::atomic<bool> failing{true};
  hub_.setFault([&](const FakeRequest& r) {
    if (failing && r.start == bad) return std::optional<Fault>(Fault{Fault::cut, 0, 10});
    return std::optional<Fault>();
  });
  EXPECT_THROW(download(split_), DunmarrowError);
  EXPECT_EQ(read(model_ / "config.json"), "old");
  const fs::path partial = ModelDownloader::partialFolder(model_);
  ASSERT_TRUE(fs::exists(Journal::pathIn(partial)));
  const auto journal = nlohmann::json::parse(read(Journal::pathIn(partial)));
  const size_t saved = journal["done"]["model-00001-of-00002.safetensors"].size();
  EXPECT_GE(saved, 16u);

  failing = false;
  hub_.clearRequests();
  const Run run = download(split_);
  EXPECT_EQ(pieceRequests(), 40 - saved);
  EXPECT_EQ(run.progress.front(), Pair(static_cast<int64_t>(saved) * 32, 1280));
  EXPECT_EQ(fetchedFiles().size(), 4u);  // the small files come again
  EXPECT_FALSE(fs::exists(Journal::pathIn(model_).parent_path()));
  EXPECT_FALSE(fs::exists(partial));
  EXPECT_NE(read(model_ / "config.json"), "old");
}

TEST_F(ModelDownloaderTest, ABranchRevisionStartsOverAfterAFailure) {
  std::atomic<bool> failing{true};
  hub_.setFault([&](const FakeRequest& r) {
    return failing && r.start >= 1000 ? std::optional<Fault>(Fault{Fault::status, 502}) : std::nullopt;
  });
  const Source branch{"maker/tiny", "main", "conv/tiny-8bit", "main"};
  EXPECT_THROW(download(branch), DunmarrowError);
  EXPECT_FALSE(fs::exists(Journal::pathIn(ModelDownloader::partialFolder(model_))));
  failing = false;
  hub_.clearRequests();
  download(branch);
  EXPECT_EQ(pieceRequests(), 40u);
}

TEST_F(ModelDownloaderTest, CancellingLeavesNothingAndTheOldModelAsItWas) {
  fs::create_directories(model_);
  std::ofstream(model_ / "config.json") << "old";
  struct Case {
    const char* phase;
    std::function<bool(const FakeRequest&)> cancelAt;
  };
  const Case cases[] = {
      {"small files", [](const FakeRequest& r) { return r.path.find("tokenizer.json") != std::string::npos; }},
      {"weights", [](const FakeRequest& r) { return r.start >= 1000; }},
  };
  for (const auto& c : cases) {
    CancellationToken token;
    hub_.setFault([&](const FakeRequest& r) {
      if (c.cancelAt(r)) token.cancel();
      return std::optional<Fault>();
    });
    EXPECT_THROW(download(split_, token), CancelledError) << c.phase;
    EXPECT_FALSE(fs::exists(ModelDownloader::partialFolder(model_))) << c.phase;
    EXPECT_EQ(read(model_ / "config.json"), "old") << c.phase;
  }
}

TEST_F(ModelDownloaderTest, AKilledDownloadResumesFromItsJournal) {
  const fs::path partial = ModelDownloader::partialFolder(model_);
  hub_.holdRangesAfter(2 + 24);  // two header reads, then 24 pieces
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    try {
      hub::setSettings({hub_.base() + "via/killed/", std::chrono::milliseconds(1), std::chrono::seconds(2)});
      ModelDownloader::download(split_, model_, nullptr, CancellationToken());
    } catch (...) {
    }
    ::_exit(0);
  }
  // Wait until the child has journaled its first pieces, then kill it.
  size_t saved = 0;
  for (int i = 0; i < 3000 && saved < 16; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    try {
      saved = nlohmann::json::parse(read(Journal::pathIn(partial)))["done"]["model-00001-of-00002.safetensors"].size();
    } catch (const std::exception&) {
    }
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ASSERT_GE(saved, 16u);
  saved = nlohmann::json::parse(read(Journal::pathIn(partial)))["done"]["model-00001-of-00002.safetensors"].size();

  hub_.release();
  hub_.clearRequests();
  download(split_);
  EXPECT_EQ(pieceRequests(), 40 - saved);
  const std::string shard = read(model_ / "model-00001-of-00002.safetensors");
  const uint64_t n = readHeaderLength(shard);
  for (int i = 0; i < 40; ++i)
    EXPECT_EQ(shard.substr(8 + n + 32 * static_cast<size_t>(i), 32), std::string(32, static_cast<char>('a' + i % 20)));
}

// A replacement cut off between its two moves (the old folder aside, the new
// one not yet in place) is undone at the next start.
TEST(ReplaceFolder, ACutOffReplacementGetsTheOldFolderBack) {
  char name[] = "/tmp/quen-replace-XXXXXX";
  const fs::path root = ::mkdtemp(name);
  const fs::path target = root / "m", finished = root / "m.download", aside = root / "m.previous";
  fs::create_directories(aside);
  fs::create_directories(finished);
  std::ofstream(aside / "config.json") << "old";
  EXPECT_TRUE(restoreReplacedFolder(target));
  EXPECT_EQ(readFile(target / "config.json"), "old");
  EXPECT_FALSE(fs::exists(aside));
  EXPECT_TRUE(fs::exists(finished));

  // With the model folder in place there is nothing to undo.
  fs::create_directories(aside);
  std::ofstream(aside / "config.json") << "older";
  EXPECT_FALSE(restoreReplacedFolder(target));
  EXPECT_EQ(readFile(target / "config.json"), "old");
  fs::remove_all(target);
  fs::remove_all(aside);
  EXPECT_FALSE(restoreReplacedFolder(target));
  EXPECT_FALSE(fs::exists(target));
  fs::remove_all(root);
}

TEST(ReplaceFolder, AFailedMoveRestoresTheOldFolderAndKeepsTheNewOne) {
  char name[] = "/tmp/quen-replace-XXXXXX";
  const fs::path root = ::mkdtemp(name);
  const fs::path target = root / "m", finished = root / "m.download";
  auto reset = [&] {
    fs::remove_all(target);
    fs::remove_all(finished);
    fs::create_directories(target);
    fs::create_directories(finished);
    std::ofstream(target / "config.json") << "old";
    std::ofstream(finished / "config.json") << "new";
    std::ofstream(finished / "resume.json") << "{}";
  };
  for (int failingMove : {1, 2}) {
    reset();
    int moves = 0;
    EXPECT_THROW(replaceFolder(finished, target,
                               [&](const fs::path& from, const fs::path& to) {
                                 if (++moves == failingMove) throw fs::filesystem_error("refused", from, to, {});
                                 fs::rename(from, to);
                               }),
                 fs::filesystem_error);
    std::ifstream old(target / "config.json");
    std::string text;
    old >> text;
    EXPECT_EQ(text, "old") << failingMove;
    EXPECT_TRUE(fs::exists(finished / "resume.json")) << failingMove;
    EXPECT_FALSE(fs::exists(root / "m.previous")) << failingMove;
  }
  reset();
  replaceFolder(finished, target);
  std::ifstream now(target / "config.json");
  std::string text;
  now >> text;
  EXPECT_EQ(text, "new");
  EXPECT_FALSE(fs::exists(finished));
  EXPECT_FALSE(fs::exists(root / "m.previous"));
  fs::remove_all(root);
}

}  // namespace
}  // namespace quen::engine
