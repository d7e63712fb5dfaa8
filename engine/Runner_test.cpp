// The runner on SmolLM2-135M-Instruct as published: prompt cache, generation
// limits and end tokens, the typed-word constraint.
#include "engine/Runner.h"

#include "core/testing/TestModels.h"

#include <mlx/mlx.h>

#include <gtest/gtest.h>

#include <QFile>

#include <cmath>
#include <cstring>
#include <memory>

namespace mx = mlx::core;
using quen::engine::Runner;

namespace {

const QString repo = QStringLiteral("HuggingFaceTB/SmolLM2-135M-Instruct");

class RunnerTest : public ::testing::Test {
 protected:
  static Runner* shared(QString* folder = nullptr) {
    static QString where;
    static std::unique_ptr<Runner> runner = [] {
      auto fetched = quen::testing::fetchTestModel(repo);
      where = fetched.folder;
      return fetched.folder.isEmpty() ? nullptr : Runner::load(fetched.folder.toStdString(), false);
    }();
    if (folder) *folder = where;
    return runner.get();
  }

  void SetUp() override {
    QUEN_REQUIRE_MODEL(model, repo);
    runner = shared(&folder);
    ASSERT_NE(runner, nullptr);
  }

  std::vector<QString> generate(const QString& head, const QString& text, int maxTokens, const QString& need = {},
                                bool extend = false) {
    std::vector<QString> calls;
    runner->generate(head, text, maxTokens, need, extend, [&](const QString& s) {
      calls.push_back(s);
      return true;
    });
    return calls;
  }

  QString folder;
  Runner* runner = nullptr;
};

TEST_F(RunnerTest, WeightBytesAreTheCheckpointsTensorBytes) {
  QFile file(folder + "/model.safetensors");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  uint64_t header = 0;
  ASSERT_EQ(file.read(reinterpret_cast<char*>(&header), 8), 8);
  // SmolLM2 ties its output head to the embedding: every stored tensor is used once.
  EXPECT_EQ(runner->weightBytes(), static_cast<int64_t>(file.size() - 8 - static_cast<int64_t>(header)));
  EXPECT_GT(runner->loadSeconds(), 0.0);
  EXPECT_EQ(runner->eos(), (std::set<int32_t>{2}));
}

TEST_F(RunnerTest, GenerationLimitsAndEndTokens) {
  const QString head = QStringLiteral("<|im_start|>user\nHi<|im_end|>\n");
  // Nothing to read: nothing is generated.
  EXPECT_TRUE(generate(head, QString(), 5).empty());
  // maxTokens 0 reads the prompt but hands on nothing.
  EXPECT_TRUE(generate(head, QStringLiteral("The capital of France is"), 0).empty());

  // Three tokens: three calls, each with the whole text so far. The text is
  // the start of a long list, so a sampled end token within three is
  // implausible (after "The capital of France is" it came as the third).
  const auto three = generate(head, QStringLiteral("Here are twenty fruits, comma-separated: apple, pear,"), 3);
  ASSERT_EQ(three.size(), 3u);
  for (size_t i = 1; i < three.size(); ++i) {
    EXPECT_TRUE(three[i].startsWith(three[i - 1])) << three[i].toStdString();
    EXPECT_GT(three[i].size(), three[i - 1].size());
  }

  // After a finished answer the end token is by far the likeliest, so it
  // ends the generation well before the limit (it is sampled, so not always
  // at once).
  EXPECT_LT(generate(head, QStringLiteral("<|im_start|>assistant\nHello! How can I help you today?"), 10).size(), 10u);
}

TEST_F(RunnerTest, HandlerStopsTheGeneration) {
  int calls = 0;
  runner->generate(QStringLiteral("<|im_start|>user\nCount.<|im_end|>\n"), QStringLiteral("1, 2, 3,"), 50, {}, false,
                   [&](const QString&) { return ++calls < 2; });
  EXPECT_EQ(calls, 2);
}

TEST_F(RunnerTest, PromptCacheHitsSplitsAndEvicts) {
  const QString a = QStringLiteral("<|im_start|>system\nYou write replies.<|im_end|>\n<|im_start|>user\n<page>Tavo</page>\n");
  const QString ab = a + QStringLiteral("<now>Monday 9:00</now>\n");
  const QString ac = a + QStringLiteral("<now>Monday 9:05</now>\n");
  auto before = runner->contextTexts();

  auto first = runner->context(ab, true);
  EXPECT_FALSE(first.hit);
  auto texts = runner->contextTexts();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[texts.size() - 2], a);
  EXPECT_EQ(texts.back(), ab);
  EXPECT_EQ(first.caches[0]->offset(), runner->context(a, false).caches[0]->offset() +
                                           static_cast<int>(runner->tokenizer().encode("<now>Monday 9:00</now>\n", false).size()));

  // A head with another time block reuses A and reads only the marker and C.
  EXPECT_FALSE(runner->context(ac, true).hit);
  texts = runner->contextTexts();
  EXPECT_EQ(texts.back(), ac);
  EXPECT_EQ(texts[texts.size() - 2], a);  // the hit on A made it the most recent

  // Seen again: a hit, moved to the end, the same caches.
  auto again = runner->context(ab, true);
  EXPECT_TRUE(again.hit);
  EXPECT_EQ(again.caches[0].get(), first.caches[0].get());
  EXPECT_EQ(runner->contextTexts().back(), ab);
  EXPECT_TRUE(runner->prime(ab));

  // A text that begins with the marker is not split: one entry.
  const size_t count = runner->contextTexts().size();
  const QString marked = QStringLiteral("<now>Tuesday</now>\n");
  runner->context(marked, true);
  EXPECT_EQ(runner->contextTexts().size(), std::min<size_t>(count + 1, Runner::maxContexts));
  EXPECT_EQ(runner->contextTexts().back(), marked);

  // Filling up: eight entries at most, the least recently used goes first.
  for (int i = 0; runner->contextTexts().size() < Runner::maxContexts; ++i) runner->context(QString("filler %1").arg(i), false);
  texts = runner->contextTexts();
  ASSERT_EQ(texts.size(), static_cast<size_t>(Runner::maxContexts));
  runner->context(QStringLiteral("one more"), false);
  auto after = runner->contextTexts();
  ASSERT_EQ(after.size(), static_cast<size_t>(Runner::maxContexts));
  EXPECT_EQ(std::vector<QString>(after.begin(), after.end() - 1), std::vector<QString>(texts.begin() + 1, texts.end()));
}

// Every byte of every state array of a head's caches.
std::vector<std::vector<uint8_t>> stateBytes(const quen::models::Caches& caches) {
  std::vector<std::vector<uint8_t>> out;
  for (const auto& cache : caches)
    for (auto a : cache->state()) {
      a = mx::flatten(a);
      mx::eval(a);
      out.emplace_back(a.data<uint8_t>(), a.data<uint8_t>() + a.nbytes());
    }
  return out;
}

// Stored entries are never changed: a generation and a sibling head read on
// from the same leading part work on copies.
TEST_F(RunnerTest, GenerateLeavesTheCachedHeadAsItWas) {
  const QString lead = QStringLiteral("<|im_start|>user\nName a colour.\n");
  const QString head = lead + QStringLiteral("<now>Monday</now><|im_end|>\n");
  runner->prime(head);
  const int offset = runner->context(head, true).caches[0]->offset();
  const auto leadBytes = stateBytes(runner->context(lead, false).caches);
  const auto headBytes = stateBytes(runner->context(head, true).caches);
  runner->prime(lead + QStringLiteral("<now>Tuesday</now><|im_end|>\n"));
  generate(head, QStringLiteral("<|im_start|>assistant\nThe colour is"), 4);
  EXPECT_EQ(runner->context(head, true).caches[0]->offset(), offset);
  EXPECT_TRUE(stateBytes(runner->context(lead, false).caches) == leadBytes);
  EXPECT_TRUE(stateBytes(runner->context(head, true).caches) == headBytes);
}

// With the index built, generate holds the answer to the typed word: every
// text handed on agrees with `need` as far as it goes, and once long enough
// begins with it.
TEST_F(RunnerTest, GenerateHoldsTheAnswerToTheTypedWord) {
  runner->prepareVocab();
  const QString need = QStringLiteral(" Lond");
  for (bool extend : {false, true}) {
    const auto texts = generate(QStringLiteral("<|im_start|>user\nName a city.<|im_end|>\n"),
                                QStringLiteral("<|im_start|>assistant\nThe city is"), 6, need, extend);
    ASSERT_FALSE(texts.empty());
    for (const auto& t : texts) {
      const auto common = std::min(t.size(), need.size());
      EXPECT_EQ(t.left(common), need.left(common)) << t.toStdString();
    }
    EXPECT_TRUE(texts.back().startsWith(need)) << texts.back().toStdString();
  }
}

TEST_F(RunnerTest, PrepareVocabBuildsTheIndexOnce) {
  runner->prepareVocab();
  auto vocab = runner->vocab();
  ASSERT_TRUE(vocab);
  EXPECT_EQ(vocab->surface.size(), 49152u);
  runner->prepareVocab();
  EXPECT_EQ(runner->vocab().get(), vocab.get());
}

// The typed-word constraint over SmolLM2's real vocabulary; expectations are
// computed from the token surfaces directly.
class ConstrainTest : public RunnerTest {
 protected:
  void SetUp() override {
    RunnerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    runner->prepareVocab();
    vocab = runner->vocab();
    width = static_cast<int>(vocab->surface.size());
  }

  std::vector<float> apply(Runner::Held& held, const std::vector<int32_t>& generated) {
    auto out = mx::astype(Runner::constrain(held, mx::zeros({1, width}, mx::float32), generated), mx::float32);
    mx::eval(out);
    return std::vector<float>(out.data<float>(), out.data<float>() + out.size());
  }

  // 0 for surfaces that begin with `rest` or are a shorter leading part of
  // it (−2 for an exact match with extend), −inf for the rest.
  std::vector<float> expected(const std::string& rest, bool extend) {
    std::vector<float> mask(width, -INFINITY);
    for (int id = 0; id < width; ++id) {
      const std::string& s = vocab->surface[id];
      if (s.empty()) continue;
      if (s.rfind(rest, 0) == 0 || (s.size() < rest.size() && rest.rfind(s, 0) == 0)) mask[id] = 0;
      if (extend && s == rest) mask[id] = -2;
    }
    return mask;
  }

  int32_t idOf(const std::string& surface) {
    for (int id = 0; id < width; ++id)
      if (vocab->surface[id] == surface) return id;
    ADD_FAILURE() << "no token " << surface;
    return 0;
  }

  std::shared_ptr<const quen::engine::VocabIndex> vocab;
  int width = 0;
};

TEST_F(ConstrainTest, NothingToHoldLeavesTheLogits) {
  Runner::Held none{QString(), false, vocab, true};
  EXPECT_EQ(apply(none, {}), std::vector<float>(width, 0.0f));
  Runner::Held noVocab{QStringLiteral("Par"), false, nullptr, false};
  EXPECT_EQ(apply(noVocab, {}), std::vector<float>(width, 0.0f));
}

TEST_F(ConstrainTest, FirstStepAllowsTokensThatCanBeginTheWord) {
  Runner::Held held{QStringLiteral(" Par"), false, vocab, false};
  const auto mask = apply(held, {});
  EXPECT_EQ(mask, expected(" Par", false));
  EXPECT_EQ(mask[idOf(" Paris")], 0.0f);
  EXPECT_FALSE(held.done);

  Runner::Held extending{QStringLiteral(" Par"), true, vocab, false};
  const auto discouraged = apply(extending, {});
  EXPECT_EQ(discouraged, expected(" Par", true));
  EXPECT_EQ(discouraged[idOf(" Par")], -2.0f);
}

TEST_F(ConstrainTest, LaterStepsFollowWhatIsStillMissingThenLetGo) {
  Runner::Held held{QStringLiteral(" Par"), false, vocab, false};
  EXPECT_EQ(apply(held, {idOf(" P")}), expected("ar", false));
  EXPECT_FALSE(held.done);
  // A token that runs past the need covers it: nothing is masked any more.
  Runner::Held covered{QStringLiteral(" Par"), false, vocab, false};
  EXPECT_EQ(apply(covered, {idOf(" Paris")}), std::vector<float>(width, 0.0f));
  EXPECT_TRUE(covered.done);
  EXPECT_EQ(apply(covered, {}), std::vector<float>(width, 0.0f));
  // A token that leaves the need ends the constraint as well.
  Runner::Held left{QStringLiteral(" Par"), false, vocab, false};
  EXPECT_EQ(apply(left, {idOf(" the")}), std::vector<float>(width, 0.0f));
  EXPECT_TRUE(left.done);
}

// When no token can begin the rest the logits pass unchanged and the rule
// stays; a chosen token that disagrees then ends it.
TEST_F(ConstrainTest, NoCandidateKeepsConstraining) {
  const QString need = QString::fromUtf8("\u2fd5");  // a Kangxi radical no token begins with
  ASSERT_TRUE(vocab->candidates(need.toStdString()).empty());
  Runner::Held held{need, false, vocab, false};
  EXPECT_EQ(apply(held, {}), std::vector<float>(width, 0.0f));
  EXPECT_FALSE(held.done);
  apply(held, {idOf(" the")});
  EXPECT_TRUE(held.done);
}

// Lengths and the cut count UTF-16 units, not UTF-8 bytes: after " café"
// (six bytes, five units) what is missing of " cafés" is "s".
TEST_F(ConstrainTest, TheRestIsCutInUtf16Units) {
  Runner::Held held{QString::fromUtf8(" caf\u00e9s"), false, vocab, false};
  EXPECT_EQ(apply(held, {idOf(" caf\u00e9")}), expected("s", false));
  EXPECT_FALSE(held.done);
}

}  // namespace
