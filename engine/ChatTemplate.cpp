#include "engine/ChatTemplate.h"

#include "engine/DunmarrowError.h"
#include "engine/ModelFiles.h"
#include "engine/tokenizer/Unicode.h"

#include <fstream>
#include <set>
#include <sstream>

namespace quen::engine {

namespace {

using OJson = nlohmann::ordered_json;

// None when `path` is missing or a folder; fails when it is some other
// kind of file, unreadable or longer than any template.
std::optional<std::string> readBytes(const std::filesystem::path& path, uint64_t maxBytes) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(status) || std::filesystem::is_directory(status)) return std::nullopt;
  try {
    return readModelFile(path, maxBytes);
  } catch (const std::system_error& e) {
    throw DunmarrowError(e.what());
  }
}

// Parsed JSON object of a file, or none when missing, unreadable, malformed
// or not an object. Member order is of no use here, so sorted maps do:
// tokenizer_config.json may list hundreds of thousands of added tokens.
std::optional<nlohmann::json> readObject(const std::filesystem::path& path) {
  auto bytes = readBytes(path, maxTokenizerFileBytes);
  if (!bytes) return std::nullopt;
  nlohmann::json j = nlohmann::json::parse(*bytes, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

std::optional<std::string> selectTemplate(const nlohmann::json& object) {
  auto it = object.find("chat_template");
  if (it == object.end()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  if (!it->is_array()) return std::nullopt;
  for (const auto& e : *it)
    if (!e.is_object()) return std::nullopt;
  for (const auto& e : *it) {
    auto name = e.find("name");
    if (name != e.end() && name->is_string() && name->get<std::string>() == "default") {
      auto t = e.find("template");
      if (t != e.end() && t->is_string()) return t->get<std::string>();
      return std::nullopt;
    }
  }
  return std::nullopt;
}

const std::set<std::string>& specialTokenKeys() {
  static const std::set<std::string> keys{"bos_token", "eos_token", "unk_token", "sep_token",
                                          "pad_token", "cls_token", "mask_token", "additional_special_tokens"};
  return keys;
}

std::optional<std::string> tokenContent(const nlohmann::json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_object())
    if (auto c = v.find("content"); c != v.end() && c->is_string()) return c->get<std::string>();
  return std::nullopt;
}

// The special-token values for one render, and "tools" and "documents" as
// none, as the reference renderer passes them when there are none. Lists are
// shared by reference in templates, so each render gets its own copy of them
// (their strings are immutable and may be shared).
jinja::Object renderVariables(const jinja::Object& specialTokens) {
  jinja::Object vars;
  for (const auto& [key, value] : specialTokens.entries())
    vars.set(key, value.isList() ? jinja::Value::list(value.items()) : value);
  vars.set("tools", jinja::Value::none());
  vars.set("documents", jinja::Value::none());
  return vars;
}

jinja::Options chatOptions() { return {.trimBlocks = true, .lstripBlocks = true, .keepTrailingNewline = false}; }

}  // namespace

ChatTemplate ChatTemplate::load(const std::filesystem::path& folder) {
  const nlohmann::json config = readObject(folder / "tokenizer_config.json").value_or(nlohmann::json::object());

  std::optional<std::string> text;
  if (auto jinjaText = readBytes(folder / "chat_template.jinja", maxTemplateFileBytes);
      jinjaText && tok::isValidUtf8(*jinjaText))
    text = jinjaText;
  if (!text)
    if (auto j = readObject(folder / "chat_template.json")) text = selectTemplate(*j);
  if (!text) text = selectTemplate(config);
  if (!text) throw DunmarrowError("The model has no chat template");

  ChatTemplate t;
  t.template_ = jinja::Template::compile(*text, chatOptions());
  for (auto it = config.begin(); it != config.end(); ++it) {
    if (!specialTokenKeys().count(it.key())) continue;
    const nlohmann::json& v = *it;
    if (v.is_array()) {
      std::vector<jinja::Value> items;
      for (const auto& e : v)
        if (auto s = tokenContent(e)) items.emplace_back(*s);
      t.specialTokens_.set(it.key(), jinja::Value::list(std::move(items)));
    } else if (auto s = tokenContent(v)) {
      t.specialTokens_.set(it.key(), jinja::Value(*s));
    }
  }
  return t;
}

std::string ChatTemplate::render(const std::string& system, const std::string& user) const {
  OJson messages = OJson::array({{{"role", "system"}, {"content", system}}, {{"role", "user"}, {"content", user}}});
  jinja::Object vars = renderVariables(specialTokens_);
  vars.set("messages", jinja::Value::fromJson(messages));
  vars.set("add_generation_prompt", jinja::Value(true));
  vars.set("enable_thinking", jinja::Value(false));
  return template_.render(vars);
}

std::string ChatTemplate::renderMessages(const OJson& messages, const std::optional<OJson>& tools, const std::optional<OJson>& extra) const {
  jinja::Object vars = renderVariables(specialTokens_);
  vars.set("messages", jinja::Value::fromJson(messages));
  if (tools) vars.set("tools", jinja::Value::fromJson(*tools));
  vars.set("add_generation_prompt", jinja::Value(true));
  if (extra && extra->is_object())
    for (auto it = extra->begin(); it != extra->end(); ++it) vars.set(it.key(), jinja::Value::fromJson(*it));
  return template_.render(vars);
}

std::string ChatTemplate::loadAndRender(const std::filesystem::path& folder, const std::string& system, const std::string& user) {
  return load(folder).render(system, user);
}

}  // namespace quen::engine
