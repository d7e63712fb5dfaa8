#include "engine/download/ShardCopy.h"

#include "engine/download/testing/HubFixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

namespace quen::engine {
namespace {

using quen::engine::testing::Fault;
using quen::engine::testing::FakeRequest;

// A source shard of `n` small tensors, each followed by a dropped one, so
// that every kept tensor becomes its own piece.
struct Fixture {
  std::string file;
  ShardPlan plan;
};

Fixture interleaved(int n) {
  std::vector<quen::engine::testing::FakeTensor> tensors;
  for (int i = 0; i < n; ++i) {
    tensors.push_back({"model.t" + std::to_string(100 + i), std::string(32, static_cast<char>('a' + i % 26))});
    tensors.push_back({"vision_tower.t" + std::to_string(i), std::string(8, '!')});
  }
  Fixture f;
  f.file = quen::engine::testing::makeSafetensors(tensors);
  f.plan.name = "model.safetensors";
  f.plan.dataStart = 8 + static_cast<int64_t>(readHeaderLength(f.file));
  for (int i = 0; i < n; ++i) f.plan.tensors.push_back({"model.t" + std::to_string(100 + i), "U8", {32}, i * 40, i * 40 + 32});
  return f;
}

class ShardCopyTest : public quen::engine::testing::HubFixture {
 protected:
  void SetUp() override {
    HubFixture::SetUp();
    partial_ = folder_ / "m.download";
  }
  // Copies the shard of `f` with a fresh journal; returns the progress calls.
  std::vector<std::pair<int64_t, int64_t>> copy(const Fixture& f, Journal& journal, const CancellationToken& token = {}) {
    hub_.addFile("o/w", f.plan.name, f.file);
    layouts_ = planShards({f.plan});
    std::mutex m;
    std::vector<std::pair<int64_t, int64_t>> calls;
    CopyContext context{"o/w", std::string(40, 'b'), partial_, &journal, &counter_, layouts_.total,
                        [&](int64_t d, int64_t t) {
                          std::lock_guard lock(m);
                          calls.emplace_back(d, t);
                        },
                        token};
    copyShard(layouts_.layouts[0], f.plan, context);
    return calls;
  }
  std::string expected(const Fixture& f) const {
    std::string out = layouts_.layouts[0].header;
    for (const auto& t : f.plan.tensors) out += f.file.substr(static_cast<size_t>(f.plan.dataStart + t.start), 32);
    return out;
  }

  std::filesystem::path partial_;
  Counter counter_;
  ShardLayouts layouts_;
  Source source_{"o/w", std::string(40, 'b'), "o/w", std::string(40, 'b')};
};

TEST_F(ShardCopyTest, PiecesRunAtMostEightAtOnceAndLandInPlace) {
  for (int n : {3, 20}) {
    std::filesystem::remove_all(partial_);
    hub_.clearRequests();
    // The first answers wait until as many pieces as may run are in flight.
    hub_.gather(std::min(n, maxParallelPieces));
    counter_.value = 0;
    Journal journal(partial_, source_);
    const Fixture f = interleaved(n);
    const auto calls = copy(f, journal);
    EXPECT_EQ(hub_.maxInFlight(), std::min(n, maxParallelPieces)) << n;
    EXPECT_EQ(hub_.rangeRequests(f.plan.name).size(), static_cast<size_t>(n));
    EXPECT_EQ(read(partial_ / f.plan.name), expected(f));
    ASSERT_EQ(calls.size(), static_cast<size_t>(n));
    int64_t largest = 0;
    for (const auto& [done, total] : calls) largest = std::max(largest, done);
    EXPECT_EQ(largest, 32 * n);
    EXPECT_EQ(journal.isDone(f.plan.name, layouts_.layouts[0].pieces.back().at), true);
  }
}

TEST_F(ShardCopyTest, AShardTheJournalHoldsWhollyIsOnlyGivenItsHeaderAgain) {
  const Fixture f = interleaved(20);
  {
    Journal journal(partial_, source_);
    copy(f, journal);
  }
  // Scribble over the header: a resumed copy must write it again.
  const int fd = ::open((partial_ / f.plan.name).c_str(), O_WRONLY);
  ASSERT_EQ(::pwrite(fd, "XXXXXXXX", 8, 0), 8);
  ::close(fd);
  hub_.clearRequests();
  Journal again(partial_, source_);
  copy(f, again);
  EXPECT_TRUE(hub_.rangeRequests(f.plan.name).empty());
  EXPECT_EQ(read(partial_ / f.plan.name), expected(f));
}

TEST_F(ShardCopyTest, AFailingPieceStopsItsSiblingsAndItsErrorStands) {
  const Fixture f = interleaved(20);
  const std::string bad = "bytes=" + std::to_string(f.plan.dataStart + 5 * 40) + "-";
  // Every other piece hangs far longer than the test: only the failure's
  // cancellation can end them.
  hub::setSettings({hub_.base(), std::chrono::milliseconds(1), std::chrono::seconds(60)});
  hub_.setFault([&](const FakeRequest& r) {
    if (r.range.rfind(bad, 0) == 0) return std::optional<Fault>(Fault{Fault::status, 500});
    return std::optional<Fault>(Fault{Fault::stall, 0, 0, std::chrono::minutes(5)});
  });
  // The first answers wait until all eight pieces have asked, so none of
  // them is still on its way when the failure cancels the rest.
  hub_.gather(maxParallelPieces);
  Journal journal(partial_, source_);
  try {
    copy(f, journal);
    ADD_FAILURE();
  } catch (const DunmarrowError& e) {
    EXPECT_EQ(e.message(), "HTTP 500 for model.safetensors");
  }
  // The first eight pieces, five more attempts of the failing one, and no
  // piece started after it failed.
  EXPECT_EQ(hub_.rangeRequests(f.plan.name).size(), 8u + 5u);
}

TEST_F(ShardCopyTest, CancellingTheDownloadEndsEveryPiece) {
  const Fixture f = interleaved(20);
  hub_.holdRangesAfter(4);
  CancellationToken token;
  std::thread canceller([&] {
    while (hub_.requests().size() < 6) std::this_thread::yield();
    token.cancel();
  });
  Journal journal(partial_, source_);
  EXPECT_THROW(copy(f, journal, token), CancelledError);
  canceller.join();
}

TEST(WriteAll, AFullDiskGivesTheSystemsText) {
  const int fd = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  try {
    writeAll("abc", fd, 0);
    ADD_FAILURE();
  } catch (const DunmarrowError& e) {
    EXPECT_EQ(e.message(), std::string("Could not write the model: ") + std::strerror(ENOSPC));
  }
  ::close(fd);
}

}  // namespace
}  // namespace quen::engine
