#include "engine/jinja/Template.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <set>
#include <thread>

using namespace quen::engine::jinja;

namespace {

std::string render(const std::string& source, const Options& options = {}, const Object& vars = {}) {
  return Template::compile(source, options).render(vars);
}

std::string errorOf(const std::string& source, const Options& options = {}) {
  try {
    render(source, options);
  } catch (const TemplateError& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace

TEST(Template, WhitespaceOptions) {
  const std::string source = "a\n  {% if true %}\n  b\n  {% endif %}\nc\n";
  struct Case {
    Options options;
    std::string expected;
  };
  const Case cases[] = {
      {{}, "a\n  \n  b\n  \nc"},
      {{.trimBlocks = true}, "a\n    b\n  c"},
      {{.trimBlocks = true, .lstripBlocks = true}, "a\n  b\nc"},
      {{.trimBlocks = true, .lstripBlocks = true, .keepTrailingNewline = true}, "a\n  b\nc\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(render(source, c.options), c.expected);
}

TEST(Template, ErrorsNameTheLine) {
  struct Case {
    std::string source;
    std::string expected;
  };
  const Case cases[] = {
      {"a\n{% for x in y %}\nb", "line 3: unexpected end of template, expected 'endfor'"},
      {"a\n\n{{ 1 + }}", "line 3: unexpected end of print statement, expected an expression"},
      {"{% if x %}\n{% endfor %}", "line 2: unknown statement 'endfor'"},
      {"x\n{{ missing.attr }}", "line 2: 'missing' is undefined"},
      {"\n\n{{ raise_exception('Roles must alternate') }}", "line 3: Roles must alternate"},
      {"{% for m in [1] %}\n{% generation %}{{ m.x.y }}{% endgeneration %}{% endfor %}", "line 2: 'int object' has no attribute 'x'"},
      {"\n{% if true %}{% continue %}{% endif %}", "line 2: 'continue' outside loop"},
      {"{{ 'a' ~ 1|nosuch }}", "line 1: no filter named 'nosuch'"},
      {"\n{{ 1 / 0 }}", "line 2: division by zero"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(c.source), c.expected) << c.source;
}

TEST(Template, SandboxRefusesOtherTemplatesAndEnvironment) {
  for (const char* source : {"{% include 'secrets.txt' %}", "{% import 'x' as y %}", "{% extends 'base' %}", "{% from 'x' import y %}"})
    EXPECT_NE(errorOf(source).find("templates cannot load other templates"), std::string::npos) << source;
  // Python's escape hatches do not exist here: no attributes beyond data and the string, list and dict methods.
  EXPECT_EQ(render("{{ ''.__class__ }}{{ cycler.__init__ }}{{ range.__globals__ }}{{ lipsum }}{{ self }}"), "");
  EXPECT_NE(errorOf("{{ ''.__class__.__mro__ }}"), "(no error)");
}

TEST(Template, BoundsFailTheRender) {
  EXPECT_EQ(errorOf("{% macro f(n) %}{{ f(n + 1) }}{% endmacro %}{{ f(0) }}", {.maxDepth = 50}), "line 1: maximum recursion depth exceeded");
  EXPECT_EQ(errorOf("{% macro f(n) %}{% for i in [1] %}{% if true %}{{ [f(n + 1)]|join }}{% endif %}{% endfor %}{% endmacro %}{{ f(0) }}"),
            "line 1: maximum recursion depth exceeded");
  EXPECT_EQ(errorOf("{% for i in range(100) %}0123456789{% endfor %}", {.maxOutputBytes = 500}),
            "line 1: the rendered text is larger than 500 bytes");
  EXPECT_EQ(errorOf("{{ 'x' * 100000 }}", {.maxOutputBytes = 1000}), "line 1: the rendered text is larger than 1000 bytes");
  EXPECT_EQ(errorOf("{% for i in range(10) %}{% for j in range(10) %}{% endfor %}{% endfor %}", {.maxIterations = 50}),
            "line 1: the template ran too many loop iterations");
  // A block set is bounded too, even though it prints nothing.
  EXPECT_NE(errorOf("{% set s %}{% for i in range(1000) %}xxxxxxxxxx{% endfor %}{% endset %}", {.maxOutputBytes = 100}), "(no error)");
  // Cycles could not be freed, so they cannot be built.
  EXPECT_EQ(errorOf("{% set l = [] %}{% set _ = l.append([1, l]) %}"), "line 1: access to attribute 'append' of 'list' object is unsafe");
  EXPECT_EQ(errorOf("{% set ns = namespace() %}{% set ns.me = {'a': [ns]} %}"), "line 1: a namespace cannot contain itself");
  std::string nested = "{% set l = [] %}";
  for (int i = 0; i < 300; ++i) nested += "{% set l = [l] %}";
  EXPECT_EQ(errorOf(nested + "{{ l }}"), "line 1: value nesting is too deep (does a list or object contain itself?)");
  EXPECT_EQ(errorOf("{% for i in range(1000000000) %}{% endfor %}"), "line 1: range is too large (more than 100000 items)");
  // A printf width comes from the template: wide results are whole, huge ones refused.
  EXPECT_EQ(errorOf("{{ '%9999999999d' % 1 }}"), "line 1: the rendered text is larger than 16777216 bytes");
  EXPECT_EQ(errorOf("{{ '%2000s' % 'x' }}", {.maxOutputBytes = 1000}), "line 1: the rendered text is larger than 1000 bytes");
  EXPECT_EQ(render("{{ '%600s' % 'x' }}").size(), 600u);
  EXPECT_EQ(render("{{ '%-3s|' % '" + std::string(700, 'y') + "' }}").size(), 701u);
  std::string deep(500, '(');
  deep += "1" + std::string(500, ')');
  EXPECT_EQ(errorOf("{{ " + deep + " }}"), "line 1: template nesting is too deep");
}

TEST(Template, DatesAreEnglishWhateverTheUserLocale) {
  // Qt takes the process locale from the environment; the date a chat
  // template asks for must still read as the model was trained on.
  QTemporaryDir locales;
  QProcess localedef;
  localedef.start("localedef", {"-i", "de_DE", "-f", "UTF-8", locales.filePath("de_DE.UTF-8")});
  ASSERT_TRUE(localedef.waitForFinished(60000)) << "localedef (Debian package locales) is needed";
  ASSERT_EQ(localedef.exitCode(), 0) << localedef.readAllStandardError().toStdString();
  const std::string before = std::setlocale(LC_TIME, nullptr);
  setenv("LOCPATH", locales.path().toUtf8().constData(), 1);
  ASSERT_NE(std::setlocale(LC_TIME, "de_DE.UTF-8"), nullptr);
  const std::string day = render("{{ strftime_now('%a') }}");
  std::setlocale(LC_TIME, before.c_str());
  unsetenv("LOCPATH");
  const std::set<std::string> days{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  EXPECT_TRUE(days.count(day)) << day;
}

TEST(Template, RendersConcurrently) {
  const Template t = Template::compile("{% for m in messages %}{{ m.role }}:{{ m.content|upper }};{% endfor %}");
  Object vars;
  Object m;
  m.set("role", Value("user"));
  m.set("content", Value("hi"));
  vars.set("messages", Value::list({Value::object(m), Value::object(m)}));
  std::vector<std::thread> threads;
  std::atomic<int> bad{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      for (int k = 0; k < 200; ++k)
        if (t.render(vars) != "user:HI;user:HI;") ++bad;
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST(Template, ArithmeticLeavingSixtyFourBitsFails) {
  struct Case {
    const char* source;
    const char* expected;  // the text, or the error after "line 1: "
  };
  const Case cases[] = {
      {"{{ (-9223372036854775807 - 1) // -1 }}", "integer result of // does not fit in 64 bits"},
      {"{{ (-9223372036854775807 - 1) % -1 }}", "0"},
      {"{{ 7 % -1 }} {{ -7 // -1 }} {{ (-9223372036854775807 - 1) // 1 }}", "0 7 -9223372036854775808"},
      {"{{ (-9223372036854775807 - 1) is divisibleby(-1) }}", "True"},
      {"{{ 9223372036854775807 + 1 }}", "integer result of + does not fit in 64 bits"},
      {"{{ -9223372036854775807 - 2 }}", "integer result of - does not fit in 64 bits"},
      {"{{ 4294967296 * 4294967296 }}", "integer result of * does not fit in 64 bits"},
      {"{{ -(-9223372036854775807 - 1) }}", "integer result of - does not fit in 64 bits"},
      {"{{ (-9223372036854775807 - 1)|abs }}", "integer result of abs does not fit in 64 bits"},
      {"{{ [9223372036854775807, 1]|sum }}", "integer result of sum does not fit in 64 bits"},
      {"{{ 2 ** 64 }}", "integer result of ** does not fit in 64 bits"},
      {"{{ 2 ** 63 }}", "integer result of ** does not fit in 64 bits"},
      {"{{ 2 ** 62 }} {{ (-2) ** 63 }} {{ (-1) ** 65 }} {{ (-1) ** 64 }} {{ 1 ** 9223372036854775807 }} {{ 0 ** 0 }} {{ 3 ** 39 }}",
       "4611686018427387904 -9223372036854775808 -1 1 1 1 4052555153018976267"},
      {"{{ 2 ** -1 }} {{ 10.0 ** 400 }}", "numerical result out of range"},
      {"{{ 0 ** -1 }}", "0.0 cannot be raised to a negative power"},
      {"{{ 9223372036854775808 }}", "integer literal 9223372036854775808 does not fit in 64 bits"},
      {"{{ 1e300|int }}", "the number 1e+300 does not fit in 64 bits"},
      {"{{ '99999999999999999999'|int }}", "the number 99999999999999999999 does not fit in 64 bits"},
      {"{{ '%d' % 1e19 }}", "the number 1e+19 does not fit in 64 bits"},
      {"{{ 'abc'[1::9223372036854775807] }}{{ range(9223372036854775800, 9223372036854775807, 5)|list }}",
       "b[9223372036854775800, 9223372036854775805]"},
  };
  for (const auto& c : cases) {
    const std::string error = errorOf(c.source);
    if (error == "(no error)") EXPECT_EQ(render(c.source), c.expected) << c.source;
    else EXPECT_EQ(error, std::string("line 1: ") + c.expected) << c.source;
  }
}

TEST(Template, RunawayTemplatesEndWithTheEnginesError) {
  // Each of these ran out of memory, ran for many seconds or overflowed the stack.
  const std::string doubling = "{% set ns = namespace(l=[1]) %}{% for i in range(100) %}{% set ns.l = ns.l + ns.l %}{% endfor %}{{ ns.l|length }}";
  EXPECT_EQ(errorOf(doubling), "line 1: the template built or scanned more than 268435456 bytes of text and lists");
  const std::string appending = "{% set ns = namespace(s='') %}{% for i in range(100000) %}{% set ns.s = ns.s ~ '" + std::string(1000, 'x') +
                                "' %}{% endfor %}{{ ns.s|length }}";
  EXPECT_EQ(errorOf(appending), "line 1: the template built or scanned more than 268435456 bytes of text and lists");
  EXPECT_EQ(errorOf("{% set s = 'x' * 1000000 %}{{ s|replace('', '0123456789')|replace('', '0123456789') }}"),
            "line 1: the rendered text is larger than 16777216 bytes");
  EXPECT_EQ(errorOf("{% set s = 'x' * 1000000 %}{{ ([s] * 1000)|join }}"), "line 1: the rendered text is larger than 16777216 bytes");
  EXPECT_EQ(errorOf("{% set s = 'x' * 1000000 %}{{ [s] * 1000 }}"), "line 1: the rendered text is larger than 16777216 bytes");
  EXPECT_EQ(errorOf("{{ 'a\\nb'|indent(9223372036854775807) }}"), "line 1: the rendered text is larger than 16777216 bytes");
  EXPECT_EQ(errorOf("{{ [1]|tojson(indent=9223372036854775807) }}"), "line 1: the rendered text is larger than 16777216 bytes");
  // Searching and copying large texts in a loop counts too (here against a smaller budget).
  for (const char* scan : {"{% set s = 'x' * 1000000 %}{% for i in range(100000) %}{% if 'y' in s %}{% endif %}{% endfor %}",
                           "{% set s = 'x' * 1000000 %}{% for i in range(100000) %}{{ s.startswith('y') }}{% endfor %}",
                           "{% set s = 'x' * 1000000 %}{% for i in range(100000) %}{{ s == s ~ '' }}{% endfor %}",
                           "{% set s = 'x' * 1000000 %}{% for i in range(100000) %}{{ s|length }}{% endfor %}",
                           "{% for c in 'x' * 1000000 %}{% endfor %}",
                           "{{ range(100000)|list|unique|list|length }}"})
    EXPECT_EQ(errorOf(scan, {.maxBuiltBytes = 32u << 20}), "line 1: the template built or scanned more than 33554432 bytes of text and lists") << scan;
  // Work that stays within the bounds still renders.
  EXPECT_EQ(render("{% set ns = namespace(s='') %}{% for i in range(2000) %}{% set ns.s = ns.s ~ 'abcd' %}{% endfor %}{{ ns.s|length }}"), "8000");
  // Nesting values deeper than values may nest fails as soon as it is tried.
  EXPECT_EQ(errorOf("{% set ns = namespace(l=[]) %}{% for i in range(100000) %}{% set ns.l = [ns.l] %}{% endfor %}{{ ns.l|length }}"),
            "line 1: value nesting is too deep (does a list or object contain itself?)");
}

TEST(Template, DeepValuesFreeOnAnyStack) {
  Value v = Value::list();
  for (int i = 0; i < 1'000'000; ++i) v = Value::list({v, Value::object()});
  Object o;
  o.set("deep", v);
  Value holder = Value::object(std::move(o));
  v = Value();
  holder = Value();  // frees a million levels
  EXPECT_TRUE(holder.isUndefined());
}

TEST(Template, DeeplyNestedVariablesAreRefused) {
  nlohmann::json deep = nlohmann::json::array();
  for (int i = 0; i < 50000; ++i) deep = nlohmann::json::array({std::move(deep)});
  try {
    Value::fromJson(deep);
    ADD_FAILURE() << "nesting 50,000 deep was accepted";
  } catch (const TemplateError& e) {
    EXPECT_STREQ(e.what(), "value nesting is too deep (more than 256 levels)");
  }
  nlohmann::json fine = "leaf";
  for (int i = 0; i < 200; ++i) fine = nlohmann::json{{"k", std::move(fine)}};
  Object vars;
  vars.set("v", Value::fromJson(fine));
  EXPECT_EQ(render("{{ v" + std::string() + ".k.k.k is mapping }}", {}, vars), "True");
  EXPECT_NE(errorOf("{{ 18446744073709551615 }}"), "(no error)");
}
