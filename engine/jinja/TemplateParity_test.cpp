// The template engine against jinja2 on a table of constructs and on the
// chat templates of real models.

#include "engine/ChatTemplate.h"
#include "engine/jinja/Template.h"
#include "engine/tokenizer/Tokenizer.h"

#include "core/testing/TestModels.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <fstream>

using namespace quen::engine::jinja;
using quen::engine::ChatTemplate;
using OJson = nlohmann::ordered_json;

namespace {

struct Case {
  std::string name;
  std::string source;
  OJson vars;
};

const Options kChatOptions{.trimBlocks = true, .lstripBlocks = true, .keepTrailingNewline = false};

// Reference renderings (see testdata/chat_template_oracle.py) of `cases`.
OJson referenceRenderings(const OJson& cases) {
  QTemporaryDir dir;
  const std::string requestPath = dir.filePath("request.json").toStdString();
  std::ofstream(requestPath) << OJson{{"cases", cases}}.dump();
  QProcess py;
  py.start(quen::testing::venvPython(),
           {QStringLiteral(QUEN_ENGINE_DIR "/jinja/testdata/chat_template_oracle.py"), QString::fromStdString(requestPath)});
  py.waitForFinished(300000);
  const auto out = py.readAllStandardOutput().toStdString();
  auto ref = OJson::parse(out, nullptr, false);
  if (ref.is_discarded() || ref.size() != cases.size()) {
    ADD_FAILURE() << "the reference renderer failed: " << py.readAllStandardError().toStdString();
    return OJson::array();
  }
  return ref;
}

// Compares one rendering of ours (or our error) with the reference's. The
// reference must render, or fail as ours does: a template's own
// raise_exception must fail ours with the same message.
bool matches(const std::string& name, const OJson& ref, const std::string& ours, const std::string& error) {
  if (ref.contains("error")) {
    const std::string refError = ref["error"].get<std::string>();
    if (error.empty()) {
      ADD_FAILURE() << name << ": the reference fails (" << refError << ") but ours rendered " << OJson(ours).dump();
      return false;
    }
    if (ref["type"] == "TemplateError" && !error.ends_with(": " + refError)) {
      ADD_FAILURE() << name << ": the template raised \"" << refError << "\" but ours failed with \"" << error << "\"";
      return false;
    }
    return true;
  }
  const std::string want = ref["text"].get<std::string>();
  if (!error.empty() || ours != want) {
    ADD_FAILURE() << name << ":\n ours      " << OJson(error.empty() ? ours : "ERROR " + error).dump(-1, ' ', true)
                  << "\n reference " << OJson(want).dump(-1, ' ', true);
    return false;
  }
  return true;
}

// Renders every case with the reference environment and with our engine.
void expectParity(const std::vector<Case>& cases) {
  auto varsOf = [](const Case& c) { return c.vars.is_null() ? OJson::object() : c.vars; };
  OJson request = OJson::array();
  for (const auto& c : cases) request.push_back({{"template", c.source}, {"vars", varsOf(c)}});
  const OJson ref = referenceRenderings(request);
  if (ref.size() != cases.size()) return;
  int mismatches = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    std::string ours, error;
    try {
      const Value vars = Value::fromJson(varsOf(c));
      ours = Template::compile(c.source, kChatOptions).render(vars.members());
    } catch (const TemplateError& e) {
      error = e.what();
    }
    if (!matches(c.name, ref[i], ours, error)) ++mismatches;
  }
  std::cout << "[parity] " << cases.size() << " renderings compared, " << mismatches << " mismatches\n";
}

std::string repeat(const std::string& unit, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += unit;
  return s;
}

OJson twoMessages(const std::string& system, const std::string& user) {
  return OJson::array({{{"role", "system"}, {"content", system}}, {{"role", "user"}, {"content", user}}});
}

std::vector<OJson> messageLists() {
  return {
      twoMessages("You complete the user's text.", "Dear Sam,\nThanks for the"),
      twoMessages("", "hello"),
      OJson::array({{{"role", "user"}, {"content", "Just a user turn"}}}),
      OJson::array({{{"role", "system"}, {"content", "Be brief. /no_think"}},
                    {{"role", "user"}, {"content", "Hi"}},
                    {{"role", "assistant"}, {"content", "Hello! How can I help?"}},
                    {{"role", "user"}, {"content", "Quote: \"<b>&'\" \u00e9 🍕\n\n  indented"}}}),
  };
}

}  // namespace

TEST(TemplateParity, Constructs) {
  const OJson msgs = twoMessages("sys text", "user text");
  const std::vector<Case> cases = {
      {"whitespace control", "  {% if true %}\n  x\n  {% endif %}\n{{- ' y' }}\n\n", {}},
      {"lstrip and trim", "a\n    {% for i in range(3) %}\n    {{ i }}\n    {% endfor %}\nb {# c #}\n  {#- d -#}  e", {}},
      {"plus modifiers", "a\n  {%+ if true +%}\nb\n  {%- endif %}c", {}},
      {"trailing newline once", "x\n\n", {}},
      {"lstrip before comments and after text",
       "a\n   {# c #}\nb\n\t{#- d #}\nc  {% if true %}x{% endif %}  \n\t \t{% if true %}\tb\n\t{% endif %}\t\nc", {}},
      {"raw with lstrip and trim", "a\n  {% raw %}\n  x\n  {% endraw %}\nb", {}},
      {"raw with modifiers", "a\n  {%- raw -%}\n  x\n  {%+ endraw %}\nb {% raw %}\n y {%- endraw -%}\n c\n {% raw -%}  \n  {% endraw +%}\n", {}},
      {"raw with a plus at its end fails", "{% raw +%}x{% endraw %}", {}},
      {"crlf", "a\r\n{% if true %}\r\nb\r\n{% endif %}\r\n", {}},
      {"raw", "{% raw %}{{ not parsed }}{% endraw %}!", {}},
      {"comment opener at the end", "a {#-", {}},
      {"unterminated comment fails", "a {# b", {}},
      {"loop variables",
       "{% for m in messages %}{{ loop.index }}/{{ loop.index0 }}/{{ loop.revindex }}/{{ loop.revindex0 }}/{{ loop.first }}/"
       "{{ loop.last }}/{{ loop.length }}/{{ loop.previtem.role if loop.previtem is defined else '-' }}/"
       "{{ loop.nextitem.role if loop.nextitem is defined else '-' }}/{{ loop.cycle('a','b') }};{% endfor %}",
       {{"messages", msgs}}},
      {"for else and filter", "{% for x in [1,2,3,4] if x is even %}{{ x }}{% else %}none{% endfor %}|{% for x in [] %}{{x}}{% else %}empty{% endfor %}", {}},
      {"unpacking", "{% for k, v in {'b': 1, 'a': 2}.items() %}{{ k }}={{ v }},{% endfor %}{% set p, q = [1, 2] %}{{ p + q }}", {}},
      {"scoping", "{% set x = 1 %}{% for i in range(2) %}{% set x = x + 10 %}{{ x }},{% endfor %}{{ x }}", {}},
      {"namespace",
       "{% set ns = namespace(count=0, last='') %}{% for m in messages %}{% set ns.count = ns.count + 1 %}{% set ns.last = m.role %}"
       "{% endfor %}{{ ns.count }} {{ ns.last }}",
       {{"messages", msgs}}},
      {"block set", "{% set captured %}  Hello {{ name }}  {% endset %}[{{ captured }}]{% set t | trim %}  pad  {% endset %}[{{ t }}]",
       {{"name", "you"}}},
      {"macros",
       "{% macro tag(name, body='', close=true) -%}<{{ name }}>{{ body }}{% if close %}</{{ name }}>{% endif %}{%- endmacro %}"
       "{{ tag('a') }}{{ tag('b', 'x') }}{{ tag('c', close=false, body='y') }}{{ tag(name='d') }}",
       {}},
      {"recursive macro", "{% macro down(n) %}{{ n }}{% if n > 0 %},{{ down(n - 1) }}{% endif %}{% endmacro %}{{ down(5) }}", {}},
      {"macro sees template variables", "{% set greeting = 'hi' %}{% macro say() %}{{ greeting }} {{ who }}{% endmacro %}{{ say() }}",
       {{"who", "there"}}},
      {"slicing",
       "{{ messages[1:] | map(attribute='role') | list }} {{ messages[::-1][0].role }} {{ 'abcdef'[1:5:2] }} {{ [1,2,3,4,5][-2:] }} "
       "{{ [1,2,3,4,5][::-2] }} {{ 'héllo'[::-1] }} {{ [1,2,3][5:] }}",
       {{"messages", msgs}}},
      {"tests",
       "{{ x is string }}{{ x is defined }}{{ y is undefined }}{{ n is none }}{{ 3 is number }}{{ 3 is integer }}{{ 3.0 is float }}"
       "{{ d is mapping }}{{ l is sequence }}{{ l is iterable }}{{ true is boolean }}{{ false is false }}{{ 4 is divisibleby 2 }}"
       "{{ 3 is odd }}{{ 'a' is in 'cat' }}{{ x is not none }}{{ 'AB' is upper }}{{ 1 is eq 1.0 }}",
       {{"x", "s"}, {"n", nullptr}, {"d", {{"k", 1}}}, {"l", {1, 2}}}},
      {"membership", "{{ 'image' in item }} {{ 'x' in 'xyz' }} {{ 2 in [1, 2] }} {{ 'q' not in item }}", {{"item", {{"image", "u"}}}}},
      {"filters",
       "{{ '  a b  '|trim }}|{{ 'xxhixx'|trim('x') }}|{{ [3,1,2]|sort }}|{{ ['b','A','c']|sort }}|{{ [1,2,3]|join('-') }}|"
       "{{ 'hello world'|title }}|{{ 'hELLO'|capitalize }}|{{ 'abc'|upper }}|{{ 'ABC'|lower }}|{{ [1,2,3]|length }}|"
       "{{ 'héllo'|length }}|{{ [1,2,3]|first }}|{{ [1,2,3]|last }}|{{ [1,2,2,3]|unique|list }}|{{ [1,2,3]|reverse|list }}|"
       "{{ [1,2,3]|sum }}|{{ [4,2,8]|max }}|{{ [4,2,8]|min }}|{{ 'a,b'|replace(',', ';') }}|{{ '3'|int + 1 }}|{{ '2.5'|float }}|"
       "{{ -3|abs }}|{{ 2.567|round(2) }}|{{ 2.5|round }}|{{ 'x'|string }}|{{ none|string }}|{{ 'one two  three'|wordcount }}|"
       "{{ 'a\nb\n\nc'|indent(2) }}|{{ 'a\nb'|indent(2, true) }}|{{ '%s-%d'|format('x', 3) }}|{{ '<&>'|escape }}",
       {}},
      {"default",
       "{{ missing|default('d') }}|{{ ''|default('d') }}|{{ ''|default('d', true) }}|{{ none|default('d') }}|{{ missing|d('e') }}", {}},
      {"dict filters",
       "{{ d|dictsort }}|{{ d|items|list }}|{{ d.items()|list }}|{{ d.keys()|list }}|{{ d.values()|list }}|{{ d.get('a') }}|"
       "{{ d.get('zz', 'no') }}|{{ d.get('zz') }}|{{ d['B'] }}",
       {{"d", {{"b", 1}, {"a", 2}, {"B", 3}}}}},
      {"map select", "{{ ['a','b']|map('upper')|list }} {{ [1,0,2]|select|list }} {{ [1,2,3,4]|reject('odd')|list }} "
                     "{{ ms|selectattr('role', 'equalto', 'user')|map(attribute='content')|list }} {{ ms|rejectattr('role', 'eq', 'user')|list|length }}",
       {{"ms", msgs}}},
      {"tojson",
       "{{ obj|tojson }}|{{ obj|tojson(indent=2) }}|{{ [1, 'é', none, true, 1.5, '<a>']|tojson }}|{{ {}|tojson }}|{{ []|tojson(indent=4) }}",
       {{"obj", {{"name", "get_weather"}, {"parameters", {{"type", "object"}, {"required", {"city"}}}}, {"a", "it's"}}}}},
      {"safe concatenation", "{{ 'a<' + ('<b>'|safe) }}|{{ ('<b>'|safe) + '<' }}|{{ ('<b>'|safe) ~ '<' }}|{{ obj|tojson + '<' }}",
       {{"obj", {{"k", "v"}}}}},
      {"string methods",
       "{{ s.startswith('He') }}{{ s.endswith(('x', 'ld')) }}{{ s.split() }}{{ s.split('o') }}{{ s.split('o', 1) }}{{ s.replace('l', 'L') }}"
       "{{ s.upper() }}{{ s.lower() }}{{ '  x '.strip() }}{{ 'xxa'.lstrip('x') }}{{ 'a  '.rstrip() }}{{ s.find('o') }}{{ s.count('l') }}"
       "{{ s.title() }}{{ '-'.join(['a','b']) }}{{ 'ab12'.isalnum() }}{{ '12'.isdigit() }}",
       {{"s", "Hello world"}}},
      {"arithmetic", "{{ 7 // 2 }} {{ -7 // 2 }} {{ -7 % 3 }} {{ 7 / 2 }} {{ 10 / 5 }} {{ 2 ** 10 }} {{ -2 ** 2 }} {{ 1 + 2 * 3 }} {{ (1 + 2) * 3 }} "
                     "{{ 0.1 + 0.2 }} {{ 1e20 }} {{ 1.0 }} {{ 3 - 1.5 }} {{ 'ab' * 3 }} {{ [1] * 3 }} {{ 1 ~ 2 ~ none }} {{ 7.5 % 2 }}",
       {}},
      {"comparisons", "{{ 1 < 2 < 3 }} {{ 1 < 3 < 2 }} {{ 'a' < 'b' }} {{ [1,2] == [1,2] }} {{ 1 == 1.0 }} {{ true == 1 }} {{ none == none }} {{ 'a' != 'b' }}", {}},
      {"logic", "{{ 0 or 'x' }} {{ 1 and 'y' }} {{ not 0 }} {{ '' or none }} {{ 'a' if false }} {{ 'a' if false else 'b' }} {{ not messages }}",
       {{"messages", OJson::array()}}},
      {"printing values", "{{ none }} {{ true }} {{ [1, 'a', none, true, 'it\\'s', {'k': [1.5]}] }} {{ {'a': 1} }} {{ (1, 2) }} {{ (1,) }} {{ missing }}", {}},
      {"string escapes", "{{ 'a\\tb\\\\n\\u00e9\\x41' }}|{{ \"q'\" }}|{{ 'line\\nnext' }}", {}},
      {"attribute and item", "{{ m.role }} {{ m['content'] }} {{ l.0 }} {{ l[-1] }} {{ m.missing }} {{ l[9] }}",
       {{"m", {{"role", "user"}, {"content", "c"}}}, {"l", {10, 20}}}},
      {"undefined attribute fails", "{{ missing.attr }}", {}},
      {"undefined call fails", "{{ no_such_function('x') }}", {}},
      {"none iteration fails", "{% for x in n %}{% endfor %}", {{"n", nullptr}}},
      {"bad comparison fails", "{{ 1 < 'a' }}", {}},
      {"unknown filter fails", "{{ 1|nosuchfilter }}", {}},
      {"syntax error fails", "{% if %}", {}},
      {"unclosed block fails", "{% for x in y %}", {}},
      {"call block", "{% macro wrap() %}<{{ caller() }}>{% endmacro %}{% call wrap() %}inner{% endcall %}", {}},
      {"filter block", "{% filter upper %}shout {{ 'this' }}{% endfilter %}", {}},
      {"lists cannot change", "{% set l = [] %}{% for i in range(3) %}{% set _ = l.append(i) %}{% endfor %}{{ l }}", {}},
      {"is defined guard", "{% if strftime_now is defined %}{{ 'has' }}{% else %}{{ '26 Jul 2024' }}{% endif %}", {}},
      {"joiner cycler", "{% set j = joiner('; ') %}{% for x in 'abc' %}{{ j() }}{{ x }}{% endfor %}{% set c = cycler('x','y') %}{{ c.next() }}{{ c.next() }}{{ c.next() }}", {}},
      {"conditional chain", "{% for r in ['system','user','assistant','tool'] %}{% if r == 'system' %}S{% elif r == 'user' %}U{% elif r == 'assistant' %}A{% else %}?{% endif %}{% endfor %}", {}},
      {"undefined through filters",
       "[{{ missing|trim }}|{{ missing|upper }}|{{ missing|replace('a', 'b') }}|{{ missing|length }}|{{ missing|list }}|{{ missing|join(',') }}|"
       "{{ missing|first is undefined }}|{{ missing|sort }}|{{ missing|items|list }}|{{ missing|string }}|{{ missing|title }}|{{ missing is iterable }}]",
       {}},
      {"undefined to json fails", "{{ missing|tojson }}", {}},
      {"percent formatting", "{{ '%s and %s' % (a, b) }}|{{ '%d%%' % 5 }}|{{ '%.2f' % 3.14159 }}|{{ '%5s|%-5s|' % ('x', 'y') }}", {{"a", "A"}, {"b", 2}}},
      {"content parts",
       "{% for m in messages %}{% if m.content is string %}{{ m.content }}{% else %}{% for p in m.content %}{% if p.type == 'text' %}"
       "{{ p.text }}{% elif 'image' in p %}<img>{% endif %}{% endfor %}{% endif %}{% endfor %}",
       {{"messages", OJson::array({{{"role", "user"}, {"content", OJson::array({{{"type", "text"}, {"text", "look: "}}, {{"type", "image"}, {"image", "u"}}})}},
                                   {{"role", "assistant"}, {"content", "ok"}}})}}},
      {"dict literal and range", "{{ dict(a=1, b='x') }} {{ range(2, 8, 3)|list }} {{ range(3)|list }} {{ {'k': 'v'}['k'] }}", {}},
  };
  expectParity(cases);
}

TEST(TemplateParity, CatalogueStyleTemplates) {
  // Shapes taken from the catalogue's templates: a Qwen-style template with
  // a macro, namespace flags and a reversed scan; a Llama-style template
  // that rebinds messages to a slice; a Gemma-style one with turn markers.
  const std::string qwenLike = R"({%- macro render_content(content, do_vision_count, is_system_content=false) %}
    {%- if content is string %}
        {{- content }}
    {%- elif content is iterable and content is not mapping %}
        {%- for item in content %}
            {%- if 'text' in item %}
                {{- item.text }}
            {%- endif %}
        {%- endfor %}
    {%- endif %}
{%- endmacro %}
{%- if not messages %}
    {{- raise_exception('No messages provided.') }}
{%- endif %}
{%- set ns = namespace(multi_step_tool=true, last_query_index=messages|length - 1) %}
{%- for message in messages[::-1] %}
    {%- set index = (messages|length - 1) - loop.index0 %}
    {%- if ns.multi_step_tool and message.role == "user" %}
        {%- set ns.multi_step_tool = false %}
        {%- set ns.last_query_index = index %}
    {%- endif %}
{%- endfor %}
{%- for message in messages %}
    {%- set content = render_content(message.content, true)|trim %}
    {%- if message.role == "system" %}
        {%- if not loop.first %}
            {{- raise_exception('System message must be at the beginning.') }}
        {%- endif %}
        {{- '<|im_start|>system\n' + content + '<|im_end|>\n' }}
    {%- elif message.role == "user" or message.role == "assistant" %}
        {{- '<|im_start|>' + message.role + '\n' + content + '<|im_end|>' + '\n' }}
    {%- endif %}
{%- endfor %}
{%- if add_generation_prompt %}
    {{- '<|im_start|>assistant\n' }}
    {%- if enable_thinking is defined and enable_thinking is false %}
        {{- '<think>\n\n</think>\n\n' }}
    {%- else %}
        {{- '<think>\n' }}
    {%- endif %}
{%- endif %}
)";
  const std::string llamaLike = R"({{- bos_token }}
{%- if not date_string is defined %}
    {%- set date_string = "26 Jul 2024" %}
{%- endif %}
{%- if messages[0]['role'] == 'system' %}
    {%- set system_message = messages[0]['content']|trim %}
    {%- set messages = messages[1:] %}
{%- else %}
    {%- set system_message = "" %}
{%- endif %}
{{- "<|start_header_id|>system<|end_header_id|>\n\n" }}
{{- "Cutting Knowledge Date: December 2023\n" }}
{{- "Today Date: " + date_string + "\n\n" }}
{{- system_message }}
{{- "<|eot_id|>" }}
{%- for message in messages %}
    {{- '<|start_header_id|>' + message['role'] + '<|end_header_id|>\n\n'+ message['content'] | trim + '<|eot_id|>' }}
{%- endfor %}
{%- if add_generation_prompt %}
    {{- '<|start_header_id|>assistant<|end_header_id|>\n\n' }}
{%- endif %}
)";
  const std::string gemmaLike = R"({{ bos_token }}
{%- set first_user_prefix = '' -%}
{%- if messages[0]['role'] == 'system' -%}
    {%- set first_user_prefix = messages[0]['content'] + '\n\n' -%}
    {%- set loop_messages = messages[1:] -%}
{%- else -%}
    {%- set loop_messages = messages -%}
{%- endif -%}
{%- for message in loop_messages -%}
    {%- if (message['role'] == 'user') != (loop.index0 % 2 == 0) -%}
        {{ raise_exception("Conversation roles must alternate user/assistant/user/assistant/...") }}
    {%- endif -%}
    {%- set role = 'model' if message['role'] == 'assistant' else message['role'] -%}
    {{ '<|turn>' + role + '\n' + (first_user_prefix if loop.first else "") }}
    {{- message['content'] | trim }}
    {{ '<turn|>\n' }}
{%- endfor -%}
{%- if add_generation_prompt -%}
    {{ '<|turn>model\n' }}
    {%- if not enable_thinking | default(false) -%}
        {{ '<|channel>thought\n<channel|>' }}
    {%- endif -%}
{%- endif -%}
)";
  std::vector<Case> cases;
  for (const auto& [name, source] : {std::pair{"qwen-like", qwenLike}, {"llama-like", llamaLike}, {"gemma-like", gemmaLike}})
    for (const auto& msgs : messageLists())
      cases.push_back({name, source, {{"bos_token", "<bos>"}, {"messages", msgs}, {"add_generation_prompt", true}, {"enable_thinking", false}}});
  expectParity(cases);
}

TEST(TemplateParity, ReferenceEnvironment) {
  // What the chat-template environment adds to plain Jinja, and where it
  // differs from it. Values that print as Python objects in the reference
  // print otherwise here (a macro, a namespace, the generator that map and
  // select give), so the cases print what they hold: |list, attributes.
  const OJson tool = {{"name", "get_weather"}, {"description", "Weather <now> & 'later' in é°"},
                      {"parameters", {{"type", "object"}, {"required", {"city"}}, {"b", 1}, {"a", 2}}}};
  const std::vector<Case> cases = {
      {"tojson keeps key order and writes text as it is", "{{ t|tojson }}|{{ {'b': 1, 'a': 2}|tojson }}|{{ 'é° <>&\\'\"\\\\\\n\\x01\\x7f 😀'|tojson }}",
       {{"t", tool}}},
      {"tojson options",
       "{{ t|tojson(indent=2) }}|{{ t|tojson(indent='\\t', sort_keys=true) }}|{{ t|tojson(separators=(',', ':')) }}|"
       "{{ [1, [2, {}], []]|tojson(indent=0) }}|{{ [1, [2]]|tojson(indent=-3) }}|{{ 'é😀'|tojson(ensure_ascii=true) }}|{{ 'é'|tojson(4) }}|"
       "{{ {'a': [1, 2]}|tojson(indent=2, separators=(', ', ' = ')) }}",
       {{"t", tool}}},
      {"tojson of numbers and tuples", "{{ [1.0, 1e20, 0.1, -0.0, 3, true, none, (1, 'a')]|tojson }}|{{ {1: 'a', 2.5: 'b', none: 'c'}|tojson }}", {}},
      {"tojson is plain text", "{{ ('x'|tojson) + '<|im_start|>' }}|{{ '<b>'|tojson ~ '&' }}|{{ ('<b>'|safe) + ('<'|tojson) }}", {}},
      {"tojson of undefined fails", "{{ {'a': missing}|tojson }}", {}},
      {"tojson sorting mixed keys fails", "{{ {0: 'a', 'b': 1}|tojson(sort_keys=true) }}", {}},
      {"break and continue",
       "{% for i in range(6) %}{% if i == 1 %}{% continue %}{% endif %}{% if i == 4 %}{% break %}{% endif %}{{ i }}{% endfor %}|"
       "{% for i in [1, 2, 3] %}{% for j in [1, 2] %}{% if j == 2 %}{% break %}{% endif %}{{ i }}{{ j }}{% endfor %}{% endfor %}|"
       "{% for m in messages %}{% if m.role == 'system' %}{% continue %}{% endif %}{{ loop.index }}{{ m.role }}{% endfor %}",
       {{"messages", twoMessages("s", "u")}}},
      {"for else after break and continue",
       "{% for i in [1] %}{% continue %}{% else %}A{% endfor %}|{% for i in [1, 2] %}{% break %}{% else %}B{% endfor %}|"
       "{% for i in [1, 2] %}{% if i == 2 %}{% break %}{% endif %}{% else %}C{% endfor %}|{% for i in [1, 2] if i > 5 %}{% else %}D{% endfor %}",
       {}},
      {"break outside a loop fails", "{% if true %}{% break %}{% endif %}", {}},
      {"continue in a macro inside a loop fails", "{% for i in [1] %}{% macro m() %}{% continue %}{% endmacro %}{% endfor %}", {}},
      {"break in a loop's else fails", "{% for i in [] %}{% else %}{% break %}{% endfor %}", {}},
      {"generation blocks render their body in their own scope",
       "{% set y = 'Y' %}{% for m in messages %}{% generation %}{% set x = 1 %}{{ loop.index }}{{ m.role }}{{ y }}{{ x }}{% endgeneration %}"
       "[{{ x is defined }}]{% endfor %}",
       {{"messages", twoMessages("s", "u")}}},
      {"break inside a generation block fails", "{% for i in [1] %}{% generation %}{% break %}{% endgeneration %}{% endfor %}", {}},
      {"unclosed generation block fails", "{% generation %}x", {}},
      {"dict literals with number keys",
       "{% set sizes = {0: 'none', 512: 'small', 1.5: 'half', none: 'unset'} %}{{ sizes[512] }}|{{ sizes[0] }}|{{ sizes.get(1.5) }}|"
       "{{ sizes[none] }}|{{ 512 in sizes }}|{{ '512' in sizes }}|{{ sizes['512'] is defined }}|{% for k in sizes %}{{ k + 1 if k is number else k }},{% endfor %}|"
       "{{ sizes.items()|list }}|{{ sizes|dictsort|first }}|{{ sizes }}|{{ {1: 'a'}[1.0] }}|{{ dict({2: 'b'}) }}",
       {}},
      {"unhashable key fails", "{{ {[1]: 'a'} }}", {}},
      {"attribute paths with huge indexes", "{{ ([[1]]|map(attribute='99999999999999999999')|first) is undefined }}|{{ [[1, 2]]|map(attribute='1')|list }}", {}},
      {"filters on none give nothing",
       "{{ none|select|list }}|{{ none|reject('odd')|list }}|{{ none|selectattr('a')|list }}|{{ none|rejectattr('a', 'eq', 1)|list }}|"
       "{{ none|map(attribute='a')|list }}|{{ none|map('upper')|list }}|{{ ''|map('upper')|list }}|{{ tools|selectattr('type')|list|length }}",
       {{"tools", nullptr}}},
      {"joining none still fails", "{{ none|join(',') }}", {}},
      {"raise_exception fails with the template's message",
       "{% for m in messages %}{% if m.role == 'system' %}{{ raise_exception('System role not supported') }}{% endif %}{% endfor %}",
       {{"messages", twoMessages("s", "u")}}},
      {"raise_exception in an expression", "{{ 'x' if messages|length < 5 else raise_exception('too many') }}|{{ raise_exception('Only ' ~ 2 ~ ' turns') }}",
       {{"messages", twoMessages("s", "u")}}},
      {"lists and dicts are immutable", "{% set d = {'a': 1} %}{{ d.update({'b': 2}) }}", {}},
      {"namespaces change", "{% set ns = namespace(a=1, items=[]) %}{% set ns.a = ns.a + 1 %}{% set ns.items = ns.items + [ns.a] %}{{ ns.a }}{{ ns.items }}", {}},
  };
  expectParity(cases);
}

TEST(TemplateParity, IteratorsFormattingAndCase) {
  // map, select, unique and reverse give one-pass iterators in the
  // reference: JSON cannot hold them, they have no length, are true even
  // when empty, and are read once.
  const OJson ms = twoMessages("s", "u");
  const std::vector<Case> cases = {
      {"map gives no JSON", "{{ x|map(attribute='a')|tojson }}", {{"x", OJson::array({{{"a", 1}}})}}},
      {"select gives no JSON", "{{ [1, 0]|select|tojson }}", {}},
      {"unique gives no JSON", "{{ [1, 1]|unique|tojson }}", {}},
      {"reverse gives no JSON", "{{ [1, 2]|reverse|tojson }}", {}},
      {"items gives no JSON", "{{ {'a': 1}|items|tojson }}", {}},
      {"an iterator has no length", "{{ ms|selectattr('role', 'eq', 'system')|length }}", {{"ms", ms}}},
      {"an iterator is not reversible", "{{ [1, 2]|map('string')|last }}", {}},
      {"iterators through list, join, sort and tojson",
       "{{ ms|map(attribute='role')|list|tojson }}|{{ ms|rejectattr('role', 'eq', 'user')|map(attribute='content')|join(',') }}|"
       "{{ [3, 1, 2]|map('int')|sort }}|{{ [1, 2]|reverse|list }}|{{ [1, 2]|map('string')|reverse|list }}|{{ ([1, 2]|reverse|first) }}|"
       "{{ [1, 2, 2]|unique|list|length }}|{{ [1, 2]|map('string')|first }}|{{ ([1, 2]|select)[0] is undefined }}|{{ 2 in [1, 2]|select }}",
       {{"ms", ms}}},
      {"an empty iterator is true",
       "{% if ms|selectattr('role', 'eq', 'tool') %}T{% else %}F{% endif %}|{{ ([]|select) is true }}|{{ not ([]|map('upper')) }}|"
       "{{ ms|selectattr('role', 'eq', 'tool') is iterable }}|{{ ms|selectattr('role', 'eq', 'tool') is sequence }}",
       {{"ms", ms}}},
      {"an iterator is read once",
       "{% set g = ms|map(attribute='role') %}{{ g|list }}{{ g|list }}|{% set h = [1, 2, 3]|select %}{{ h|first }}{{ h|list }}|"
       "{% set r = [1, 2, 3]|reverse %}{% for x in r %}{{ x }}{% endfor %}{% for x in r %}{{ x }}{% endfor %}|"
       "{% set k = [1, 2, 3]|select %}{{ 2 in k }}{{ k|list }}",
       {{"ms", ms}}},
      {"an iterator in a namespace", "{% set ns = namespace(g=[1, 2]|select) %}{{ ns.g|list }}{{ ns.g|list }}", {}},
      {"an iterator cannot be added to", "{{ [1]|select + [2] }}", {}},
      {"a long ~ chain renders", "{% set pad = ''" + repeat(" ~ ''", 20000) + " %}[{{ pad }}]{{ (x" + repeat(" ~ x", 20000) + ")|length }}",
       {{"x", "ab"}}},
      {"hexadecimal and octal of negative numbers",
       "{{ '%x' % -255 }}|{{ '%X' % -255 }}|{{ '%o' % -8 }}|{{ '%#x' % 255 }}|{{ '%#o' % 8 }}|{{ '%#X' % -255 }}|{{ '%05x' % -255 }}|"
       "{{ '%-6x|' % -255 }}|{{ '%+x' % 255 }}|{{ '% x' % 255 }}|{{ '%.4x' % -255 }}|{{ '%#08X' % -255 }}|{{ '%08.3x' % 255 }}|"
       "{{ '%x' % (-9223372036854775807 - 1) }}|{{ '%x' % true }}|{{ '%#5x' % 255 }}|{{ '%+#x' % 0 }}",
       {}},
      {"%x of a float fails", "{{ '%x' % 2.5 }}", {}},
      {"%o of a text fails", "{{ '%o' % 'a' }}", {}},
      {"case mapping as Python's",
       "{{ 'ΟΔΟΣ ΑΣ'|title }}|{{ 'ﬀ'|capitalize }}|{{ 'ΟΔΟΣ'|capitalize }}|{{ 'ΟΔΟΣ ΑΣ'.title() }}|{{ 'ﬀ abc'.title() }}|{{ 'ﬀ'|title }}|"
       "{{ 'ΑΣ'|capitalize }}|{{ 'aΣ.b'.title() }}|{{ 'ß x'|capitalize }}|{{ 'ǆa'.title() }}|{{ 'ΣΑΣ-ΣΑΣ (ΣΑΣ)'|title }}|{{ 'hELLO wORLD'|title }}",
       {}},
  };
  expectParity(cases);
}

namespace {

std::string readText(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Conversation {
  std::string name;
  OJson messages;
  OJson extra;  // more template variables (enable_thinking, tools, ...)
};

std::vector<Conversation> conversations() {
  std::vector<Conversation> out;
  for (const auto& msgs : messageLists()) {
    out.push_back({"messages " + std::to_string(out.size()), msgs, {{"enable_thinking", false}}});
  }
  out.push_back({"thinking left to the template", messageLists()[0], OJson::object()});
  out.push_back({"thinking on", messageLists()[3], {{"enable_thinking", true}}});
  out.push_back({"xml tools", messageLists()[2],
                 {{"xml_tools", OJson::array({{{"name", "lookup"}, {"description", "Find <things> & 'stuff'"}}})}}});
  // Tool definitions, a tool call and its result.
  const OJson tools = OJson::array({{{"type", "function"},
                                     {"function", {{"name", "get_weather"},
                                                   {"description", "Today's weather in a city, é°"},
                                                   {"parameters", {{"type", "object"},
                                                                   {"properties", {{"city", {{"type", "string"}}}}},
                                                                   {"required", {"city"}}}}}}}});
  const OJson call = OJson::array(
      {{{"role", "user"}, {"content", "Weather in Zürich?"}},
       {{"role", "assistant"}, {"content", ""},
        {"tool_calls", OJson::array({{{"type", "function"}, {"function", {{"name", "get_weather"}, {"arguments", {{"city", "Zürich"}}}}}}})}},
       {{"role", "tool"}, {"content", "{\"temp\": 3, \"sky\": \"<grey>\"}"}}});
  out.push_back({"tool definitions", messageLists()[0], {{"tools", tools}, {"enable_thinking", false}}});
  out.push_back({"a tool call and its result", call, {{"tools", tools}}});
  return out;
}

// The production path (ChatTemplate from the model folder) against the
// folder's own tokenizer in the reference, for each conversation: our
// two-message render where the conversation is a system and a user turn,
// renderMessages for every conversation.
void expectServedModelParity(const QString& folder) {
  const ChatTemplate chat = ChatTemplate::load(folder.toStdString());
  OJson request = OJson::array();
  const auto convs = conversations();
  for (const auto& c : convs) request.push_back({{"folder", folder.toStdString()}, {"messages", c.messages}, {"kwargs", c.extra}});
  request.push_back({{"folder", folder.toStdString()}, {"messages", messageLists()[0]}, {"kwargs", {{"enable_thinking", false}}}});
  const OJson ref = referenceRenderings(request);
  ASSERT_EQ(ref.size(), request.size());
  for (size_t i = 0; i < convs.size(); ++i) {
    std::string ours, error;
    try {
      ours = chat.renderMessages(convs[i].messages, std::nullopt, convs[i].extra);
    } catch (const TemplateError& e) {
      error = e.what();
    }
    ASSERT_FALSE(ref[i].contains("error")) << convs[i].name << ": the reference fails: " << ref[i]["error"];
    matches(folder.toStdString() + " " + convs[i].name, ref[i], ours, error);
  }
  const OJson first = messageLists()[0];
  const std::string ours = chat.render(first[0]["content"].get<std::string>(), first[1]["content"].get<std::string>());
  ASSERT_FALSE(ref.back().contains("error")) << ref.back()["error"];
  EXPECT_EQ(ours, ref.back()["text"].get<std::string>()) << "render(system, user)";
}

}  // namespace

TEST(TemplateParity, ServedModelTemplates) {
  QUEN_REQUIRE_MODEL(smol2, "HuggingFaceTB/SmolLM2-135M-Instruct", QStringList{"tokenizer_config.json", "tokenizer.json", "special_tokens_map.json"});
  QUEN_REQUIRE_MODEL(smol3, "HuggingFaceTB/SmolLM3-3B",
                     QStringList{"tokenizer_config.json", "tokenizer.json", "special_tokens_map.json", "chat_template.jinja"},
                     "fcdab600285a1a9288ed2b08a38e2499bb9cca79");
  expectServedModelParity(smol2.folder);
  expectServedModelParity(smol3.folder);
  // The real templates through our engine alone, with and without the
  // generation prompt, against the reference environment.
  const auto config2 = OJson::parse(readText(smol2.folder + "/tokenizer_config.json"));
  const std::vector<std::pair<std::string, std::string>> templates = {
      {"SmolLM2", config2["chat_template"].get<std::string>()},
      {"SmolLM3", readText(smol3.folder + "/chat_template.jinja")},
  };
  std::vector<Case> cases;
  for (const auto& [name, source] : templates)
    for (const auto& msgs : messageLists())
      for (bool generation : {true, false})
        cases.push_back({name, source, {{"messages", msgs}, {"add_generation_prompt", generation}, {"enable_thinking", false},
                                        {"bos_token", "<|im_start|>"}, {"eos_token", "<|im_end|>"}}});
  expectParity(cases);
}

TEST(TemplateParity, ProductionVariablesAsTheReference) {
  // Small templates in a copy of a served model's folder, rendered by
  // ChatTemplate and by the folder's tokenizer in the reference: the
  // variables a template sees are the reference's (ours add
  // additional_special_tokens, which the reference leaves out).
  QUEN_REQUIRE_MODEL(smol2, "HuggingFaceTB/SmolLM2-135M-Instruct", QStringList{"tokenizer_config.json", "tokenizer.json", "special_tokens_map.json"});
  const std::vector<std::string> templates = {
      "{{ bos_token }}|{{ eos_token }}|{{ unk_token }}|{{ pad_token }}|{{ sep_token is defined }}",
      "{{ tools is none }}|{{ tools is defined }}|{{ documents is none }}|{{ add_generation_prompt }}|{{ enable_thinking }}|{{ messages|tojson }}",
      "{% if tools is not none %}tools: {{ tools|tojson }}{% endif %}{% for m in messages %}<{{ m.role }}>{{ m.content|trim }}{% endfor %}",
      "{% for m in messages %}{% if m.role == 'system' %}{{ raise_exception('System role not supported') }}{% endif %}{% endfor %}",
  };
  std::vector<QTemporaryDir> folders(templates.size());
  OJson request = OJson::array();
  const OJson msgs = twoMessages("Be brief.  ", "Dear Sam,\nThanks é 😀");
  for (size_t i = 0; i < templates.size(); ++i) {
    for (const char* name : {"tokenizer_config.json", "tokenizer.json", "special_tokens_map.json"})
      ASSERT_TRUE(QFile::copy(smol2.folder + "/" + name, folders[i].filePath(name)));
    std::ofstream(folders[i].filePath("chat_template.jinja").toStdString(), std::ios::binary) << templates[i];
    request.push_back({{"folder", folders[i].path().toStdString()}, {"messages", msgs}, {"kwargs", {{"enable_thinking", false}}}});
  }
  const OJson ref = referenceRenderings(request);
  ASSERT_EQ(ref.size(), templates.size());
  for (size_t i = 0; i < templates.size(); ++i) {
    std::string ours, error;
    try {
      ours = ChatTemplate::load(folders[i].path().toStdString())
                 .render(msgs[0]["content"].get<std::string>(), msgs[1]["content"].get<std::string>());
    } catch (const TemplateError& e) {
      error = e.what();
    }
    matches(templates[i], ref[i], ours, error);
  }
}

TEST(TemplateParity, SmolLM3ConversationTokensAsTheReference) {
  // SmolLM3's template marks the assistant's turns as generation blocks;
  // the tokenizer and template load without the weights.
  QUEN_REQUIRE_MODEL(smol3, "HuggingFaceTB/SmolLM3-3B",
                     QStringList{"tokenizer_config.json", "tokenizer.json", "special_tokens_map.json", "chat_template.jinja"},
                     "fcdab600285a1a9288ed2b08a38e2499bb9cca79");
  const auto tokenizer = quen::engine::tok::Tokenizer::fromFolder(smol3.folder.toStdString());
  const ChatTemplate chat = ChatTemplate::load(smol3.folder.toStdString());
  const OJson messages = OJson::array({{{"role", "system"}, {"content", "You finish the user's sentence."}},
                                       {{"role", "user"}, {"content", "The weather today"}},
                                       {{"role", "assistant"}, {"content", "\nis sunny with a light breeze."}},
                                       {{"role", "user"}, {"content", "And tomorrow? 🌧 é"}}});
  const std::string text = chat.renderMessages(messages, std::nullopt, OJson{{"enable_thinking", false}});
  const OJson ref = referenceRenderings(OJson::array({{{"folder", smol3.folder.toStdString()}, {"messages", messages},
                                                       {"kwargs", {{"enable_thinking", false}}}}}));
  ASSERT_EQ(ref.size(), 1u);
  ASSERT_TRUE(ref[0].contains("text")) << ref[0].dump();
  EXPECT_EQ(text, ref[0]["text"].get<std::string>());
  EXPECT_NE(text.find("<|im_start|>assistant\n<think>\n\n</think>\nis sunny with a light breeze.<|im_end|>\n"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("<|im_start|>user\nAnd tomorrow? 🌧 é<|im_end|>\n<|im_start|>assistant\n<think>\n\n</think>\n")) << text;
  // The prompt's special markers are single tokens of the vocabulary.
  const auto ids = tokenizer->encode(text, false);
  const auto imStart = tokenizer->tokenToId("<|im_start|>");
  ASSERT_TRUE(imStart.has_value());
  EXPECT_EQ(std::count(ids.begin(), ids.end(), *imStart), 5);
}
