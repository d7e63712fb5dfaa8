#pragma once
// A model's chat template: found in the model folder, compiled once at load,
// rendered for each request from a system text and a user text.
//
// Immutable after load; render may be called from any thread.

#include "engine/jinja/Template.h"

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace quen::engine {

class ChatTemplate {
 public:
  // Template text from "chat_template.jinja", else "chat_template.json",
  // else the "chat_template" member of "tokenizer_config.json". Throws
  // DunmarrowError "The model has no chat template" when there is none and
  // jinja::TemplateError when it does not compile.
  static ChatTemplate load(const std::filesystem::path& modelFolder);
  // Throws jinja::TemplateError when rendering fails.
  static std::string loadAndRender(const std::filesystem::path& modelFolder, const std::string& system, const std::string& user);

  // The prompt for a system message and a user message, with the opening of
  // the model's turn and thinking switched off; "tools" and "documents" are
  // none. Returned untrimmed.
  std::string render(const std::string& system, const std::string& user) const;

  // The same template for any message list (text-keyed objects), with the
  // generation prompt added; `tools` and `extra` become variables as well.
  std::string renderMessages(const nlohmann::ordered_json& messages, const std::optional<nlohmann::ordered_json>& tools = {},
                             const std::optional<nlohmann::ordered_json>& extra = {}) const;

  const jinja::Template& compiled() const { return template_; }
  // Values of the special-token keys of tokenizer_config.json, by key.
  const jinja::Object& specialTokens() const { return specialTokens_; }

 private:
  jinja::Template template_;
  jinja::Object specialTokens_;
};

}  // namespace quen::engine
