// The 8-bit kernels inside a whole model, on each kernel path:
// SmolLM2-135M-Instruct at 8 bits against mlx-lm on the same weights.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <mlx/mlx.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/kernels/CpuFeatures.h"
#include "engine/kernels/QuantizedMatmul.h"
#include "engine/kernels/testing/RunnableIsas.h"
#include "engine/models/KVCache.h"
#include "engine/models/ModelFactory.h"
#include "engine/models/testing/ReferenceModels.h"

namespace mx = mlx::core;

namespace quen::engine {
namespace {

using models::Caches;
using models::testing::Reference;

// float_reference.py's output for `folder`, with `extra` arguments.
Reference floatReference(const QString& folder, const QStringList& extra = {}) {
  Reference ref;
  QTemporaryDir dir;
  const QString prefix = dir.path() + "/ref";
  QStringList args{QStringLiteral(QUEN_KERNELS_DIR "/testing/float_reference.py"), folder, "--text",
                   models::testing::chatPrompt, "--out", prefix, "--steps", "32"};
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(quen::testing::venvPython(), args + extra);
  if (!process.waitForFinished(600000) || process.exitCode() != 0) {
    ref.error = "float_reference.py failed: " + QString::fromUtf8(process.readAll());
    return ref;
  }
  models::testing::readReference(prefix, ref);
  return ref;
}

mx::array idArray(const std::vector<int>& ids, size_t from, size_t to) {
  return mx::array(ids.data() + from, {1, int(to - from)}, mx::int32);
}

// The prompt but its last token as one block, then greedy decoding one token
// at a time.
std::vector<int> greedy(const models::LanguageModel& model, const std::vector<int>& ids, size_t steps) {
  Caches caches = model.makeCaches();
  model(idArray(ids, 0, ids.size() - 1), caches);
  models::evalCaches(caches);
  auto next = mx::argmax(model(idArray(ids, ids.size() - 1, ids.size()), caches), -1);
  std::vector<int> out;
  for (size_t i = 0; i < steps; ++i) {
    const int t = int(mx::reshape(next, {-1}).item<uint32_t>());
    out.push_back(t);
    next = mx::argmax(model(mx::array({t}, {1, 1}, mx::int32), caches), -1);
  }
  return out;
}

// How far two runs' logits over the prompt lie apart.
struct Distance {
  double worst = 0;  // largest difference of one logit
  double rms = 0;    // root mean square over every logit
};

Distance distance(const float* a, const float* b, size_t n) {
  Distance d;
  double squares = 0;
  for (size_t i = 0; i < n; ++i) {
    const double diff = std::abs(double(a[i]) - double(b[i]));
    d.worst = std::max(d.worst, diff);
    squares += diff * diff;
  }
  d.rms = std::sqrt(squares / double(n));
  return d;
}

// The bfloat16 and the float32 runs of mlx-lm, made once for every path.
struct References {
  QString folder;
  Reference rounded;  // bfloat16 activations, float32 sums, as the kernels compute
  Reference exact;    // everything in float32
  QString error;
};

const References& references() {
  static const References refs = [] {
    References r;
    auto bf16 = quen::testing::fetchTestModel(models::testing::smolLM2Repo);
    if (bf16.folder.isEmpty()) {
      r.error = bf16.error;
      return r;
    }
    auto fetched = models::testing::quantizedModel(bf16, "SmolLM2-135M-Instruct-8bit-g64");
    r.folder = fetched.folder;
    r.error = fetched.error;
    if (r.folder.isEmpty()) return r;
    r.rounded = floatReference(r.folder);
    r.exact = floatReference(r.folder, {"--float32"});
    r.error = !r.rounded.error.isEmpty() ? r.rounded.error : r.exact.error;
    if (r.error.isEmpty() && r.rounded.ids != r.exact.ids) r.error = "the two reference runs read different ids";
    return r;
  }();
  return refs;
}

class QuantizedMatmulInModel : public ::testing::TestWithParam<std::string> {};

// On every kernel path the CPU can run, against mlx-lm on the same weights.
// A bfloat16 model's logits move with the order of its float32 sums, and 30
// layers spread that; so the measure is how far mlx-lm's own bfloat16 run
// (float_reference.py, float32 sums) lies from the same model run wholly in
// float32. Ours may lie at most twice that far from the float32 run, by the
// largest logit and by the root mean square; the greedy tokens must agree
// with the bfloat16 run's token for token. (MLX's own CPU kernel, which sums
// in bfloat16, lies about five times as far: 7.1 and 1.36 against 1.48 and
// 0.24 on this prompt.)
TEST_P(QuantizedMatmulInModel, SmolLM2AtEightBitsMatchesMlxLm) {
  QUEN_REQUIRE_MODEL(bf16, models::testing::smolLM2Repo);
  const References& refs = references();
  ASSERT_TRUE(refs.error.isEmpty()) << refs.error.toStdString();
  const Reference& exact = refs.exact;
  FastKernelsScope fast(true);
  KernelIsaScope isa(GetParam());
  auto loaded = models::loadModel(refs.folder.toStdString());

  Caches caches = loaded.model->makeCaches();
  auto logits = mx::astype((*loaded.model)(idArray(exact.ids, 0, exact.ids.size()), caches), mx::float32);
  mx::eval(logits);
  ASSERT_EQ(logits.shape(), (mx::Shape{1, int(exact.ids.size()), exact.width}));
  const size_t count = exact.logits.size();
  const Distance allowed = distance(refs.rounded.logits.data(), exact.logits.data(), count);
  const Distance ours = distance(logits.data<float>(), exact.logits.data(), count);
  std::printf("%s: from the float32 run, largest %.3f, rms %.4f; mlx-lm's bfloat16 run %.3f, %.4f\n",
              GetParam().c_str(), ours.worst, ours.rms, allowed.worst, allowed.rms);
  EXPECT_LE(ours.worst, 2 * allowed.worst);
  EXPECT_LE(ours.rms, 2 * allowed.rms);

  const std::vector<int> ourGreedy = greedy(*loaded.model, exact.ids, refs.rounded.greedy.size());
  EXPECT_EQ(ourGreedy, refs.rounded.greedy);
}

INSTANTIATE_TEST_SUITE_P(EachPath, QuantizedMatmulInModel, ::testing::ValuesIn(testing::runnableIsas()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace quen::engine
