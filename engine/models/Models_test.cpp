// The Llama forward pass, weights loading and caches against mlx-lm on the
// same MLX, with SmolLM2-135M-Instruct as published (bf16) and as mlx-lm's
// 8-bit conversion.
#include "engine/kernels/QuantizedMatmul.h"
#include "engine/models/KVCache.h"
#include "engine/models/ModelFactory.h"
#include "engine/models/testing/ReferenceModels.h"

#include <mlx/mlx.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace mx = mlx::core;
using namespace quen::models;
using namespace quen::models::testing;

namespace {

struct Loaded {
  LoadedModel model;
  Reference reference;
};

// Each model is loaded once per test binary.
const Loaded& loaded(bool quantized) {
  static std::map<bool, std::unique_ptr<Loaded>> models;
  auto& slot = models[quantized];
  if (!slot) {
    auto bf16 = quen::testing::fetchTestModel(smolLM2Repo);
    auto fetched = quantized ? quantizedModel(bf16, "SmolLM2-135M-Instruct-8bit-g64") : bf16;
    slot = std::make_unique<Loaded>();
    if (fetched.folder.isEmpty()) {
      slot->reference.error = fetched.error;
    } else {
      slot->reference = referenceRun(fetched.folder, chatPrompt, 32);
      slot->model = loadModel(fetched.folder.toStdString());
    }
  }
  return *slot;
}

mx::array idArray(const std::vector<int>& ids, size_t from, size_t to) {
  return mx::array(ids.data() + from, {1, static_cast<int>(to - from)}, mx::int32);
}

std::vector<float> lastLogits(const mx::array& logits) {
  auto last = mx::astype(mx::slice(logits, {0, logits.shape(1) - 1, 0}, logits.shape()), mx::float32);
  mx::eval(last);
  return std::vector<float>(last.data<float>(), last.data<float>() + last.size());
}

float maxDifference(const std::vector<float>& a, const float* b) {
  float worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

// mlx-lm runs MLX's own CPU kernels, so these tests compare against the same
// (engine/kernels has the parity test of the float32-summing kernels).
class SmolLM2 : public ::testing::Test {
 protected:
  quen::engine::FastKernelsScope mlxKernels_{false};

  void load(bool quantized) {
    auto bf16 = quen::testing::fetchTestModel(smolLM2Repo);
    if (bf16.folder.isEmpty() && bf16.hubUnreachable) GTEST_SKIP() << "hub unreachable: " << bf16.error.toStdString();
    const Loaded& l = loaded(quantized);
    ASSERT_TRUE(l.reference.error.isEmpty()) << l.reference.error.toStdString();
    ASSERT_TRUE(l.model.model);
    model = l.model.model.get();
    ref = &l.reference;
  }

  // Logits of the whole prompt read at once, at every position: within
  // `tolerance` times the largest logit, and the same most likely token.
  void expectLogitsMatch(float tolerance) {
    Caches caches = model->makeCaches();
    auto logits = mx::astype(model->operator()(idArray(ref->ids, 0, ref->ids.size()), caches), mx::float32);
    mx::eval(logits);
    ASSERT_EQ(logits.shape(), (mx::Shape{1, static_cast<int>(ref->ids.size()), ref->width}));
    const float* ours = logits.data<float>();
    for (size_t pos = 0; pos < ref->ids.size(); ++pos) {
      const float* theirs = ref->logits.data() + pos * ref->width;
      const float* mine = ours + pos * ref->width;
      float worst = 0, scale = 0;
      for (int i = 0; i < ref->width; ++i) {
        worst = std::max(worst, std::abs(mine[i] - theirs[i]));
        scale = std::max(scale, std::abs(theirs[i]));
      }
      EXPECT_LE(worst, tolerance * std::max(scale, 1.0f)) << "position " << pos;
      EXPECT_EQ(std::max_element(mine, mine + ref->width) - mine,
                std::max_element(theirs, theirs + ref->width) - theirs)
          << "position " << pos;
    }
  }

  // The prompt but its last token read as one block, then greedy decoding
  // one token at a time, as mlx-lm's generation does.
  void expectGreedyMatches() {
    Caches caches = model->makeCaches();
    const size_t n = ref->ids.size();
    model->operator()(idArray(ref->ids, 0, n - 1), caches);
    evalCaches(caches);
    auto next = mx::argmax(model->operator()(idArray(ref->ids, n - 1, n), caches), -1);
    std::vector<int> greedy;
    for (size_t i = 0; i < ref->greedy.size(); ++i) {
      const int t = static_cast<int>(mx::reshape(next, {-1}).item<uint32_t>());
      greedy.push_back(t);
      next = mx::argmax(model->operator()(mx::array({t}, {1, 1}, mx::int32), caches), -1);
    }
    EXPECT_EQ(greedy, ref->greedy);
  }

  LanguageModel* model = nullptr;
  const Reference* ref = nullptr;
};

class SmolLM2Bf16 : public SmolLM2 {
 protected:
  void SetUp() override { load(false); }
};

// Dense layers compute exactly what mlx-lm computes.
TEST_F(SmolLM2Bf16, LogitsAndGreedyDecodingMatchMlxLm) {
  expectLogitsMatch(1e-3f);
  expectGreedyMatches();
}

// mlx-lm runs MLX's own 8-bit kernel, which sums bf16 inputs in bf16; ours
// is compared on that same kernel (the float-accumulating kernels have their
// own parity test), with room for a few bf16 steps of summation order.
TEST_F(SmolLM2, EightBitLogitsAndGreedyDecodingMatchMlxLm) {
  load(true);
  if (IsSkipped() || HasFatalFailure()) return;
  expectLogitsMatch(0.02f);
  expectGreedyMatches();
}

// Reading the prompt in pieces (a chunk, then one token at a time) gives what
// reading it at once gives: offsets, RoPE positions and the causal mask line
// up across cache updates.
TEST_F(SmolLM2Bf16, CacheReadInPiecesMatchesOnePass) {
  const size_t n = ref->ids.size();
  Caches pieces = model->makeCaches();
  model->operator()(idArray(ref->ids, 0, 5), pieces);
  evalCaches(pieces);
  for (size_t i = 5; i < n; ++i) {
    const auto stepped = lastLogits(model->operator()(idArray(ref->ids, i, i + 1), pieces));
    const float* theirs = ref->logits.data() + i * ref->width;
    EXPECT_LE(maxDifference(stepped, theirs), 0.25f) << "position " << i;
    EXPECT_EQ(std::max_element(stepped.begin(), stepped.end()) - stepped.begin(),
              std::max_element(theirs, theirs + ref->width) - theirs)
        << "position " << i;
  }
  EXPECT_EQ(pieces[0]->offset(), static_cast<int>(n));
}

// A prompt long enough to be evaluated layer by layer while it is read gives
// what reading it in short pieces gives, in its logits and its caches.
TEST_F(SmolLM2Bf16, LongPromptReadLayerByLayerMatchesShortPieces) {
  std::vector<int> ids;
  while (ids.size() < size_t(2 * settledPositions)) ids.insert(ids.end(), ref->ids.begin(), ref->ids.end());
  const size_t n = ids.size(), piece = size_t(settledPositions) / 4;
  Caches once = model->makeCaches();
  const auto whole = lastLogits(model->operator()(idArray(ids, 0, n), once));
  Caches pieces = model->makeCaches();
  std::vector<float> last;
  for (size_t from = 0; from < n; from += piece)
    last = lastLogits(model->operator()(idArray(ids, from, std::min(n, from + piece)), pieces));
  EXPECT_LE(maxDifference(whole, last.data()), 0.25f);
  EXPECT_EQ(std::max_element(whole.begin(), whole.end()) - whole.begin(),
            std::max_element(last.begin(), last.end()) - last.begin());
  auto firstPositions = [&](const mx::array& buffer) {
    auto stop = buffer.shape();
    stop[2] = static_cast<int>(n);
    return mx::astype(mx::slice(buffer, {0, 0, 0, 0}, stop), mx::float32);
  };
  for (size_t layer : {size_t(0), once.size() - 1}) {
    EXPECT_EQ(once[layer]->offset(), static_cast<int>(n));
    for (size_t i = 0; i < 2; ++i)
      EXPECT_TRUE(mx::allclose(firstPositions(once[layer]->state()[i]), firstPositions(pieces[layer]->state()[i]),
                               0.02, 0.05).item<bool>())
          << "layer " << layer << (i == 0 ? " keys" : " values");
  }
}

// A copy of a cache goes on independently; the original is left as it was.
TEST_F(SmolLM2Bf16, CopiedCachesAreIndependent) {
  const size_t n = ref->ids.size();
  Caches head = model->makeCaches();
  model->operator()(idArray(ref->ids, 0, n - 1), head);
  evalCaches(head);

  Caches first = copyCaches(head);
  const auto a = lastLogits(model->operator()(idArray(ref->ids, n - 1, n), first));
  // Advance the copy further with other tokens; the head must not see them.
  for (int t : {42, 43, 44}) model->operator()(mx::array({t}, {1, 1}, mx::int32), first);
  evalCaches(first);
  EXPECT_EQ(first[0]->offset(), static_cast<int>(n) + 3);
  EXPECT_EQ(head[0]->offset(), static_cast<int>(n) - 1);

  Caches second = copyCaches(head);
  const auto b = lastLogits(model->operator()(idArray(ref->ids, n - 1, n), second));
  EXPECT_EQ(maxDifference(a, b.data()), 0.0f);
  const float* theirs = ref->logits.data() + (n - 1) * ref->width;
  EXPECT_LE(maxDifference(a, theirs), 0.25f);
}

}  // namespace
