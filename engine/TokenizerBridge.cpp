#include "engine/TokenizerBridge.h"

#include "core/AppFolder.h"
#include "engine/DunmarrowError.h"
#include "engine/ModelFiles.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

namespace quen::engine {

namespace fs = std::filesystem;
using OJson = nlohmann::ordered_json;

namespace {

// The split that the fixed pre-tokenizer applies first.
constexpr const char* kFixedPattern =
    R"([^\r\n\p{L}\p{N}]?[\p{Lu}\p{Lt}\p{Lm}\p{Lo}\p{M}]*[\p{Ll}\p{Lm}\p{Lo}\p{M}]+|[^\r\n\p{L}\p{N}]?[\p{Lu}\p{Lt}\p{Lm}\p{Lo}\p{M}]+[\p{Ll}\p{Lm}\p{Lo}\p{M}]*|\p{N}| ?[^\s\p{L}\p{N}]+[\r\n/]*|\s*[\r\n]+|\s+(?!\S)|\s+)";

std::string readFile(const fs::path& path) { return readModelFile(path, maxTokenizerFileBytes); }

// The keys of the top-level object in document order. The document is parsed
// into sorted maps (an insertion-ordered map is quadratic on a vocabulary of
// 250k entries), so the order is read in a separate streaming pass.
struct TopLevelKeys : nlohmann::json::json_sax_t {
  std::vector<std::string> keys;
  int depth = 0;
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return ++depth, true; }
  bool end_object() override { return --depth, true; }
  bool start_array(std::size_t) override { return ++depth, true; }
  bool end_array() override { return --depth, true; }
  bool key(string_t& k) override {
    if (depth == 1) keys.push_back(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

}  // namespace

TokenizerBridge::TokenizerBridge(std::shared_ptr<const tok::Tokenizer> upstream, std::shared_ptr<const ChatTemplate> chatTemplate,
                                 std::exception_ptr templateError)
    : upstream_(std::move(upstream)), chatTemplate_(std::move(chatTemplate)), templateError_(std::move(templateError)) {}

std::vector<int32_t> TokenizerBridge::encode(std::string_view text, bool addSpecialTokens) const {
  return upstream_->encode(text, addSpecialTokens);
}

std::string TokenizerBridge::decode(std::span<const int32_t> ids, bool skipSpecialTokens) const {
  return upstream_->decode(ids, skipSpecialTokens);
}

std::optional<int32_t> TokenizerBridge::tokenToId(std::string_view token) const { return upstream_->tokenToId(token); }
std::optional<std::string> TokenizerBridge::idToToken(int32_t id) const { return upstream_->idToToken(id); }

tok::StreamingDetokenizer TokenizerBridge::makeStreamingDetokenizer(bool skipSpecialTokens) const {
  return tok::StreamingDetokenizer(upstream_, skipSpecialTokens);
}

std::optional<std::string> TokenizerBridge::bosToken() const { return upstream_->bosToken(); }
std::optional<std::string> TokenizerBridge::eosToken() const { return upstream_->eosToken(); }
std::optional<std::string> TokenizerBridge::unkToken() const { return upstream_->unkToken(); }

std::vector<int32_t> TokenizerBridge::applyChatTemplate(const OJson& messages, const std::optional<OJson>& tools,
                                                        const std::optional<OJson>& extra) const {
  if (!chatTemplate_) {
    if (templateError_) std::rethrow_exception(templateError_);
    throw DunmarrowError("The model has no chat template");
  }
  return upstream_->encode(chatTemplate_->renderMessages(messages, tools, extra), false);
}

std::shared_ptr<TokenizerBridge> TokenizerLoaderBridge::load(const fs::path& modelFolder) const {
  const fs::path folder = fixMistralRegex ? prepareFixedTokenizerFolder(modelFolder) : modelFolder;
  auto tokenizer = tok::Tokenizer::fromFolder(folder);
  std::shared_ptr<const ChatTemplate> chatTemplate;
  std::exception_ptr templateError;
  try {
    chatTemplate = std::make_shared<const ChatTemplate>(ChatTemplate::load(folder));
  } catch (const std::exception&) {
    // Only applyChatTemplate needs the template; it reports why there is none.
    templateError = std::current_exception();
  }
  return std::make_shared<TokenizerBridge>(std::move(tokenizer), std::move(chatTemplate), std::move(templateError));
}

fs::path TokenizerLoaderBridge::prepareFixedTokenizerFolder(const fs::path& folder) {
  // Links hold this path as written; a relative one would resolve against the
  // fixed folder and dangle.
  const fs::path modelFolder = fs::absolute(folder).lexically_normal();
  const std::string name =
      modelFolder.filename().empty() ? modelFolder.parent_path().filename().string() : modelFolder.filename().string();
  const QString tokenizers = cacheFolder() + "/tokenizers";
  // The name is a model folder's name; it must not climb out of the cache.
  const QString checked = childPath(tokenizers, QString::fromStdString(name));
  if (checked.isEmpty() || name.find('/') != std::string::npos)
    throw DunmarrowError("The model folder name \"" + name + "\" cannot name a tokenizer folder");
  const fs::path fixed = checked.toStdString();

  std::error_code ignored;
  fs::remove_all(fixed, ignored);
  fs::create_directories(fixed);
  for (const auto& entry : fs::directory_iterator(modelFolder)) {
    const std::string entryName = entry.path().filename().string();
    if (entryName == "tokenizer.json") continue;
    if (entryName.size() >= 12 && entryName.compare(entryName.size() - 12, 12, ".safetensors") == 0) continue;
    fs::create_symlink(entry.path(), fixed / entryName);
  }

  const std::string text = readFile(modelFolder / "tokenizer.json");
  nlohmann::json tokenizer = nlohmann::json::parse(text);
  if (!tokenizer.is_object()) throw DunmarrowError("tokenizer.json is not a JSON object");
  TopLevelKeys order;
  nlohmann::json::sax_parse(text, &order);
  auto it = tokenizer.find("pre_tokenizer");
  const OJson fixedPreTokenizer = fixPreTokenizer(it == tokenizer.end() ? OJson() : OJson::parse(it->dump()));
  if (std::find(order.keys.begin(), order.keys.end(), "pre_tokenizer") == order.keys.end()) order.keys.push_back("pre_tokenizer");

  // Compact, top-level members in their original order.
  std::string serialised = "{";
  std::vector<std::string> written;
  for (const auto& key : order.keys) {
    if (std::find(written.begin(), written.end(), key) != written.end()) continue;
    written.push_back(key);
    if (serialised.size() > 1) serialised += ',';
    serialised += nlohmann::json(key).dump() + ':' + (key == "pre_tokenizer" ? fixedPreTokenizer.dump() : tokenizer[key].dump());
  }
  serialised += '}';

  const fs::path out = fixed / "tokenizer.json";
  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  if (!file) throw std::system_error(errno ? errno : EIO, std::generic_category(), "Cannot write " + out.string());
  file << serialised;
  file.close();
  if (!file) throw std::system_error(errno ? errno : EIO, std::generic_category(), "Cannot write " + out.string());
  return fixed;
}

OJson TokenizerLoaderBridge::fixPreTokenizer(const OJson& value) {
  const OJson split = {{"type", "Split"}, {"pattern", {{"Regex", kFixedPattern}}}, {"behavior", "Isolated"}, {"invert", false}};
  OJson current = value.is_object() ? value : OJson::object();
  auto type = current.find("type");
  const bool typed = type != current.end() && type->is_string();
  if (typed && type->get<std::string>() == "Sequence") {
    auto list = current.find("pretokenizers");
    if (list != current.end() && list->is_array() && !list->empty()) {
      (*list)[0] = split;
      return current;
    }
  }
  if (typed && type->get<std::string>() == "Metaspace")
    current = {{"type", "ByteLevel"}, {"add_prefix_space", false}, {"trim_offsets", true}, {"use_regex", false}};
  OJson list = OJson::array({split});
  if (!current.empty()) list.push_back(current);
  return {{"type", "Sequence"}, {"pretokenizers", list}};
}

std::vector<std::vector<int32_t>> TokenizerLoaderBridge::encodeTexts(const fs::path& modelFolder, bool fixMistralRegex,
                                                                    const std::vector<std::string>& texts) {
  auto bridge = TokenizerLoaderBridge{fixMistralRegex}.load(modelFolder);
  std::vector<std::vector<int32_t>> out;
  out.reserve(texts.size());
  for (const auto& t : texts) out.push_back(bridge->encode(t, false));
  return out;
}

}  // namespace quen::engine
