#include "engine/ChatTemplate.h"

#include "engine/DunmarrowError.h"
#include "engine/testing/LimitedChild.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/stat.h>

#include <fstream>
#include <functional>

using quen::engine::ChatTemplate;
using quen::engine::DunmarrowError;
namespace jinja = quen::engine::jinja;

namespace {

class Folder {
 public:
  Folder& file(const std::string& name, const std::string& text) {
    std::ofstream(path() + "/" + name, std::ios::binary) << text;
    return *this;
  }
  std::string path() const { return dir_.path().toStdString(); }

 private:
  QTemporaryDir dir_;
};

const char* kEcho = "{% for m in messages %}[{{ m.role }}:{{ m.content }}]{% endfor %}";

std::string loadError(const Folder& f) {
  try {
    ChatTemplate::load(f.path());
  } catch (const DunmarrowError& e) {
    return e.message();
  }
  return "(loaded)";
}

}  // namespace

TEST(ChatTemplate, FindsTheTemplateInOrder) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::string expected;  // render of ("S", "U"), or the load error
  };
  const std::string tc = R"({"chat_template": "config"})";
  const Case cases[] = {
      {"jinja file wins", {{"chat_template.jinja", "jinja"}, {"chat_template.json", R"({"chat_template": "json"})"}, {"tokenizer_config.json", tc}}, "jinja"},
      {"empty jinja file is a template", {{"chat_template.jinja", ""}, {"tokenizer_config.json", tc}}, ""},
      {"invalid UTF-8 jinja moves on", {{"chat_template.jinja", "\xff\xfe"}, {"tokenizer_config.json", tc}}, "config"},
      {"a folder named like the jinja file moves on", {{"chat_template.jinja", "<folder>"}, {"tokenizer_config.json", tc}}, "config"},
      {"json file next", {{"chat_template.json", R"({"chat_template": "json"})"}, {"tokenizer_config.json", tc}}, "json"},
      {"malformed json file is ignored", {{"chat_template.json", "{oops"}, {"tokenizer_config.json", tc}}, "config"},
      {"named list picks default",
       {{"tokenizer_config.json", R"({"chat_template": [{"name": "tool_use", "template": "tools"}, {"name": "default", "template": "dflt"}]})"}},
       "dflt"},
      {"list without default yields nothing", {{"tokenizer_config.json", R"({"chat_template": [{"name": "rag", "template": "r"}]})"}},
       "The model has no chat template"},
      {"list with a string yields nothing",
       {{"tokenizer_config.json", R"({"chat_template": [{"name": "default", "template": "d"}, "x"]})"}}, "The model has no chat template"},
      {"default with a non-string template yields nothing",
       {{"tokenizer_config.json", R"({"chat_template": [{"name": "default", "template": 3}, {"name": "default", "template": "later"}]})"}},
       "The model has no chat template"},
      {"no template anywhere", {{"tokenizer_config.json", R"({"bos_token": "<s>"})"}}, "The model has no chat template"},
      {"unreadable config", {{"tokenizer_config.json", "[1, 2]"}}, "The model has no chat template"},
      {"trailing newline dropped", {{"chat_template.jinja", std::string(kEcho) + "\n"}}, "[system:S][user:U]"},
  };
  for (const auto& c : cases) {
    Folder f;
    for (const auto& [name, text] : c.files) {
      if (text == "<folder>") std::filesystem::create_directory(f.path() + "/" + name);
      else f.file(name, text);
    }
    std::string got;
    try {
      got = ChatTemplate::load(f.path()).render("S", "U");
    } catch (const DunmarrowError& e) {
      got = e.message();
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST(ChatTemplate, SpecialTokensFromTheConfig) {
  Folder f;
  f.file("chat_template.jinja",
         "{{ bos_token }}|{{ pad_token is defined }}|{{ eos_token }}|{{ additional_special_tokens }}|{{ mask_token }}|"
         "{{ chat_template is defined }}|{{ model_max_length is defined }}|{{ unk_token is defined }}")
      .file("tokenizer_config.json", R"({
        "bos_token": {"__type": "AddedToken", "content": "<s>", "lstrip": false},
        "pad_token": null,
        "eos_token": "</s>",
        "unk_token": {"lstrip": true},
        "mask_token": ["<mask>", {"content": "<m2>"}, 7],
        "additional_special_tokens": ["<a>", {"content": "<b>"}, {"no": "content"}, 5],
        "model_max_length": 2048,
        "chat_template": "ignored"
      })");
  const auto t = ChatTemplate::load(f.path());
  EXPECT_EQ(t.render("", ""), "<s>|False|</s>|['<a>', '<b>']|['<mask>', '<m2>']|False|False|False");

  Folder numbers;
  numbers.file("chat_template.jinja", "{{ additional_special_tokens }}").file("tokenizer_config.json", R"({"additional_special_tokens": [1, 2]})");
  EXPECT_EQ(ChatTemplate::load(numbers.path()).render("", ""), "[]");
}

TEST(ChatTemplate, RendersDoNotChangeTheLoadedTemplate) {
  // Lists have reference semantics in templates, but templates cannot
  // change them: the attempt fails and the loaded tokens stay as they were.
  Folder f;
  f.file("chat_template.jinja", "{{ additional_special_tokens|join(',') }}{{ additional_special_tokens.pop() if messages|length > 5 }}")
      .file("tokenizer_config.json", R"({"additional_special_tokens": ["<a>", "<b>"]})");
  const auto t = ChatTemplate::load(f.path());
  EXPECT_EQ(t.render("", ""), "<a>,<b>");
  Folder changing;
  changing.file("chat_template.jinja", "{{ additional_special_tokens.pop() }}")
      .file("tokenizer_config.json", R"({"additional_special_tokens": ["<a>", "<b>"]})");
  const auto c = ChatTemplate::load(changing.path());
  EXPECT_THROW(c.render("", ""), jinja::TemplateError);
  EXPECT_EQ(c.specialTokens().find("additional_special_tokens")->items().size(), 2u);
}

TEST(ChatTemplate, RendersTheTwoMessagesWithGenerationPromptAndNoThinking) {
  Folder f;
  f.file("chat_template.jinja",
         "{% for m in messages %}<{{ m.role }}>{{ m.content }}{% for k in m %}{{ k }};{% endfor %}{% endfor %}"
         "{% if add_generation_prompt %}<assistant>{% endif %}{% if enable_thinking is false %}<no-think>{% endif %}{{ messages|length }}\n");
  EXPECT_EQ(ChatTemplate::load(f.path()).render("", "Hi"), "<system>role;content;<user>Hirole;content;<assistant><no-think>2");
  EXPECT_EQ(ChatTemplate::loadAndRender(f.path(), "  sys  ", "u\n"), "<system>  sys  role;content;<user>u\nrole;content;<assistant><no-think>2");
}

TEST(ChatTemplate, EngineErrorsPassThrough) {
  Folder bad;
  bad.file("chat_template.jinja", "{% for m in messages %}");
  EXPECT_THROW(ChatTemplate::load(bad.path()), jinja::TemplateError);
  Folder raising;
  raising.file("chat_template.jinja", "{% if messages[0].role == 'system' %}{{ raise_exception('System role not supported') }}{% endif %}");
  const auto t = ChatTemplate::load(raising.path());
  EXPECT_THROW(t.render("s", "u"), jinja::TemplateError);
  Folder none;
  EXPECT_EQ(loadError(none), "The model has no chat template");
}

// A model folder's template that is a link to a device or a pipe, or longer
// than any template, fails to load at once instead of being read without end.
TEST(ChatTemplate, TemplatesThatAreNoFileOrTooLongFailAtOnce) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    std::string message;
  };
  const Case cases[] = {
      {"a link to /dev/zero", [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); },
       "is not a regular file"},
      {"a pipe", [](const std::string& p) { ::mkfifo(p.c_str(), 0644); }, "is not a regular file"},
      {"five megabytes", [](const std::string& p) { std::ofstream(p) << std::string(5 << 20, ' '); },
       "is longer than 4194304 bytes"},
  };
  for (const auto& c : cases) {
    Folder f;
    f.file("tokenizer_config.json", R"({"chat_template": "config"})");
    c.make(f.path() + "/chat_template.jinja");
    EXPECT_TRUE(quen::engine::testing::inLimitedChild(
        [&] { return loadError(f).find(c.message) != std::string::npos; }, 10, 512 << 20))
        << c.what;
  }
}
