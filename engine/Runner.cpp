#include "engine/Runner.h"

#include "engine/ModelFiles.h"
#include "engine/models/ModelFactory.h"
#include "engine/models/Sampler.h"
#include "text/Suggest.h"

#include <mlx/ops.h>
#include <mlx/transforms.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <limits>
#include <mutex>

namespace mx = mlx::core;

namespace quen::engine {

namespace {

const QString timeMarker = QStringLiteral("<now>");
// Rendered in the user's place to find where the instructions' prefix ends.
const QString userStandIn = QStringLiteral("\u2063user-text\u2063");
std::atomic<bool> greedySampling{false};
std::mutex chunkHookLock;
std::function<void(int64_t)> chunkHook;

void afterChunk(int64_t read) {
  std::function<void(int64_t)> hook;
  {
    std::lock_guard guard(chunkHookLock);
    hook = chunkHook;
  }
  if (hook) hook(read);
}

// "eos_token_id" of config.json and generation_config.json: one id or a list.
void addConfiguredEos(const std::filesystem::path& file, std::set<int32_t>& eos) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return;
  auto json = nlohmann::json::parse(readModelFile(file, maxConfigFileBytes), nullptr, false);
  if (!json.is_object()) return;
  auto it = json.find("eos_token_id");
  if (it == json.end()) return;
  if (it->is_number_integer()) eos.insert(it->get<int32_t>());
  if (it->is_array())
    for (const auto& id : *it)
      if (id.is_number_integer()) eos.insert(id.get<int32_t>());
}

}  // namespace

std::unique_ptr<Runner> Runner::load(const std::filesystem::path& folder, bool fixMistralRegex,
                                     const CancellationToken& cancel) {
  const auto start = std::chrono::steady_clock::now();
  std::unique_ptr<Runner> runner(new Runner());
  auto loaded = models::loadModel(folder, cancel);
  runner->model_ = std::move(loaded.model);
  cancel.throwIfCancelled();
  runner->tokenizer_ = TokenizerLoaderBridge{fixMistralRegex}.load(folder);
  cancel.throwIfCancelled();
  runner->template_ = ChatTemplate::load(folder);

  if (auto eos = runner->tokenizer_->eosToken())
    if (auto id = runner->tokenizer_->tokenToId(*eos)) runner->eos_.insert(*id);
  addConfiguredEos(folder / "config.json", runner->eos_);
  addConfiguredEos(folder / "generation_config.json", runner->eos_);

  runner->loadSeconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return runner;
}

int64_t Runner::weightBytes() const {
  int64_t total = 0;
  for (const auto& a : model_->parameters()) total += static_cast<int64_t>(a.nbytes());
  return total;
}

std::vector<int32_t> Runner::encode(const QString& text) const {
  return tokenizer_->encode(text.toStdString(), false);
}

mx::array Runner::lastLogits(const std::vector<int32_t>& ids, models::Caches& caches) const {
  auto logits = model_->lastLogits(mx::array(ids.data(), {1, static_cast<int>(ids.size())}, mx::int32), caches);
  return mx::reshape(logits, {1, logits.shape(2)});
}

void Runner::prepareVocab() {
  if (vocab_) return;
  const auto anchor = tokenizer_->encode("a", false);
  models::Caches caches = model_->makeCaches();
  auto logits = lastLogits({anchor.empty() ? 0 : anchor.back()}, caches);
  mx::eval(logits);
  vocab_ = std::make_shared<const VocabIndex>(VocabIndex::build(*tokenizer_, logits.shape(-1)));
}

size_t Runner::readChunks(const std::vector<int32_t>& tokens, size_t from, models::Caches& caches) {
  while (from < tokens.size()) {
    if (interrupt_ && interrupt_()) break;
    const size_t count = std::min<size_t>(prefillChunk, tokens.size() - from);
    (*model_)(mx::array(tokens.data() + from, {1, static_cast<int>(count)}, mx::int32), caches);
    models::evalCaches(caches);
    from += count;
    *tokensRead_ += static_cast<int64_t>(count);
    afterChunk(tokensRead_->load());
  }
  return from;
}

models::Caches& Runner::prefill(const std::vector<int32_t>& tokens, models::Caches& caches) {
  if (readChunks(tokens, 0, caches) < tokens.size()) throw Interrupted();
  return caches;
}

void Runner::setGreedy(bool greedy) { greedySampling.store(greedy); }

void Runner::setChunkHook(std::function<void(int64_t)> hook) {
  std::lock_guard guard(chunkHookLock);
  chunkHook = std::move(hook);
}

QString Runner::instructionPrefix(const QString& instructions) {
  for (auto it = prefixes_.begin(); it != prefixes_.end(); ++it) {
    if (it->first == instructions) {
      prefixes_.splice(prefixes_.begin(), prefixes_, it);
      return it->second;
    }
  }
  const QString rendered =
      QString::fromStdString(template_->render(instructions.toStdString(), userStandIn.toStdString()));
  const qsizetype at = rendered.indexOf(userStandIn);
  const QString prefix = at > 0 ? rendered.left(at) : QString();
  prefixes_.emplace_front(instructions, prefix);
  if (prefixes_.size() > static_cast<size_t>(maxPrefixes)) prefixes_.pop_back();
  return prefix;
}

qsizetype Runner::cutOf(const QString& text, bool split) const {
  qsizetype cut = 0;
  for (const auto& [instructions, prefix] : prefixes_)
    if (!prefix.isEmpty() && prefix.size() < text.size() && prefix.size() > cut && text.startsWith(prefix))
      cut = prefix.size();
  if (split) cut = std::max(cut, text.lastIndexOf(timeMarker));
  return cut;
}

void Runner::store(const QString& text, models::Caches caches, std::optional<size_t> partial) {
  while (contexts_.size() >= static_cast<size_t>(maxContexts)) contexts_.pop_front();
  contexts_.push_back({text, std::move(caches), partial});
}

Runner::Context Runner::context(const QString& text, bool split) {
  std::optional<Entry> begun;
  for (auto it = contexts_.begin(); it != contexts_.end(); ++it) {
    if (it->text != text) continue;
    if (!it->partial) {
      contexts_.splice(contexts_.end(), contexts_, it);
      return {contexts_.back().caches, true};
    }
    begun = std::move(*it);
    contexts_.erase(it);
    break;
  }
  const qsizetype cut = cutOf(text, split);
  const auto tokens = encode(cut > 0 ? text.mid(cut) : text);
  models::Caches caches;
  size_t from = 0;
  if (begun) {
    caches = models::copyCaches(begun->caches);
    from = *begun->partial;
  } else if (cut > 0) {
    caches = models::copyCaches(context(text.left(cut), false).caches);
  } else {
    caches = model_->makeCaches();
  }
  const size_t read = readChunks(tokens, from, caches);
  if (read < tokens.size()) {
    // Keep what the chunks read, for the next read of this text.
    if (read > from) store(text, std::move(caches), read);
    else if (begun) store(text, std::move(begun->caches), from);
    throw Interrupted();
  }
  store(text, caches, std::nullopt);
  return {caches, false};
}

std::vector<QString> Runner::contextTexts() const {
  std::vector<QString> out;
  for (const auto& e : contexts_) out.push_back(e.text);
  return out;
}

mx::array Runner::constrain(Held& held, const mx::array& logits, const std::vector<int32_t>& generated) {
  if (held.done || !held.vocab) return logits;
  const VocabIndex& vocab = *held.vocab;
  std::string typedUtf8;
  for (int32_t id : generated) typedUtf8 += vocab.surfaceOf(id);
  // Lengths and the cut count UTF-16 units.
  const QString typed = QString::fromStdString(typedUtf8);
  if (typed.size() >= held.need.size() || !held.need.startsWith(typed)) {
    held.done = true;
    return logits;
  }
  const std::string rest = held.need.mid(typed.size()).toStdString();
  const auto ids = vocab.candidates(rest);
  if (ids.empty()) return logits;
  const int width = logits.shape(-1);
  std::vector<float> mask(width, -std::numeric_limits<float>::infinity());
  for (int32_t id : ids)
    if (id >= 0 && id < width) mask[id] = 0.0f;
  if (held.extend)
    if (const auto* exact = vocab.exactIds(rest))
      for (int32_t id : *exact)
        if (id >= 0 && id < width) mask[id] = -2.0f;
  return mx::add(logits, mx::array(mask.data(), {width}, mx::float32));
}

ReplyModel::Rendered Runner::render(const QString& instructions, const QString& shared, const QString& prompt) {
  const auto layout = Suggest::hoistReplyLine(shared, prompt);
  const QString rendered =
      QString::fromStdString(template_->render(instructions.toStdString(), layout.full.toStdString()));
  const auto split = Suggest::splitRendered(rendered, layout.head, layout.full);
  // Known before the head is read, so every read of it is cut alike.
  instructionPrefix(instructions);
  return {split.cached, split.rest};
}

bool Runner::prime(const QString& head) {
  return context(head, true).hit;
}

void Runner::generate(const QString& head, const QString& text, int maxTokens, const QString& need, bool extend,
                      const OnText& onText) {
  models::Caches caches = models::copyCaches(context(head, true).caches);
  const auto tokens = encode(text);
  if (tokens.empty()) return;
  models::Sampler sampler(greedySampling.load() ? 0.0f : temperature, topP);
  Held held{need, extend, vocab_, !vocab_ || need.isEmpty()};
  if (tokens.size() > 1) prefill(std::vector<int32_t>(tokens.begin(), tokens.end() - 1), caches);

  std::vector<int32_t> generated;
  ++*tokensRead_;
  auto next = sampler(constrain(held, lastLogits({tokens.back()}, caches), generated));
  mx::async_eval({next});
  if (maxTokens < 1) return;
  while (true) {
    const auto t = static_cast<int32_t>(next.item<uint32_t>());
    if (eos_.count(t)) return;
    generated.push_back(t);
    const bool more = static_cast<int>(generated.size()) < maxTokens;
    if (more) {
      next = sampler(constrain(held, lastLogits({t}, caches), generated));
      mx::async_eval({next});
    }
    const QString output = QString::fromStdString(tokenizer_->decode(generated, false));
    if (!onText(output) || !more) return;
  }
}

}  // namespace quen::engine
