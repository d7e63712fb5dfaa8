#include "engine/jinja/Template.h"

#include "engine/ChatTemplate.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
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

// How a run in a child process ended: a hostile template that crashes or
// hangs fails the test instead of taking the test binary down.
struct Isolated {
  enum class End { rendered, failed, crashed, hung };
  End end;
  std::string text;  // what was rendered, the error, or how the child died
  double seconds = 0;
};

std::string describe(const Isolated& r) {
  const char* names[] = {"rendered", "failed", "crashed", "hung"};
  return std::string(names[static_cast<int>(r.end)]) + " after " + std::to_string(r.seconds) + " s: " + r.text.substr(0, 300);
}

// Runs `work` in a forked child on a thread with `stackBytes` of stack,
// under a 4 GB address-space cap, for at most `limit`. TemplateError is a
// clean failure; any other exception counts as a crash.
Isolated runIsolated(const std::function<std::string()>& work, size_t stackBytes = size_t{8} << 20,
                     std::chrono::seconds limit = std::chrono::seconds(20)) {
  int fds[2];
  if (::pipe(fds) != 0) return {Isolated::End::crashed, "pipe failed"};
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child < 0) return {Isolated::End::crashed, "fork failed"};
  if (child == 0) {
    ::close(fds[0]);
    const rlimit cap{rlim_t{4} << 30, rlim_t{4} << 30};
    ::setrlimit(RLIMIT_AS, &cap);
    struct Job {
      const std::function<std::string()>* work;
      std::string out;
    } job{&work, {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stackBytes);
    pthread_t thread;
    auto body = [](void* p) -> void* {
      auto* j = static_cast<Job*>(p);
      try {
        j->out = "R" + (*j->work)();
      } catch (const TemplateError& e) {
        j->out = std::string("E") + e.what();
      } catch (const std::exception& e) {
        j->out = std::string("X") + e.what();
      }
      return nullptr;
    };
    if (pthread_create(&thread, &attr, body, &job) != 0) ::_exit(3);
    pthread_join(thread, nullptr);
    for (size_t done = 0; done < job.out.size();) {
      const ssize_t n = ::write(fds[1], job.out.data() + done, job.out.size() - done);
      if (n <= 0) ::_exit(4);
      done += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  bool hung = false;
  const auto deadline = start + limit;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd p{fds[0], POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) == 0) {
      hung = true;
      break;
    }
    char buf[65536];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  if (hung) ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  Isolated r{Isolated::End::crashed, {}};
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (hung) {
    r.end = Isolated::End::hung;
  } else if (WIFSIGNALED(status)) {
    r.text = std::string("signal ") + ::strsignal(WTERMSIG(status));
  } else if (!out.empty() && out[0] == 'R') {
    r = {Isolated::End::rendered, out.substr(1), r.seconds};
  } else if (!out.empty() && out[0] == 'E') {
    r = {Isolated::End::failed, out.substr(1), r.seconds};
  } else {
    r.text = out.empty() ? "exit " + std::to_string(WEXITSTATUS(status)) : "exception " + out.substr(1);
  }
  return r;
}

Isolated renderIsolated(const std::string& source, size_t stackBytes = size_t{8} << 20) {
  return runIsolated([&] { return render(source); }, stackBytes);
}

std::string repeat(const std::string& unit, size_t n) {
  std::string s;
  s.reserve(unit.size() * n);
  for (size_t i = 0; i < n; ++i) s += unit;
  return s;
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

TEST(Template, LongChainsAndDeepNestingFailCleanly) {
  // Each crashed with a stack overflow: evaluation recursed once per link of
  // a chain the parser builds in a loop, macro and expression depth
  // multiplied, and a long chain was freed recursively.
  const std::string notChain = repeat("not ", 95) + "n";
  struct Case {
    std::string name;
    std::string source;
  };
  const Case cases[] = {
      {"+ chain of 7,000", "{{ 1" + repeat(" + 1", 6999) + " }}"},
      {"+ chain of 20,000", "{{ 1" + repeat("+1", 19999) + " }}"},
      {"filter chain of 20,000", "{{ 'x'" + repeat("|trim", 20000) + " }}"},
      {"attribute chain of 12,000", "{% set x = {} %}{{ x" + repeat(".a", 12000) + " }}"},
      {"~ chain of 20,000 in a set", "{% set pad = ''" + repeat(" ~ ''", 20000) + " %}{{ pad }}"},
      {"and chain of 50,000", "{{ 1" + repeat(" and 1", 50000) + " }}"},
      {"call chain of 12,000", "{% set f = range %}{{ f" + repeat("(1)", 12000) + " }}"},
      {"macros 199 deep, each a 95-deep not chain",
       "{% macro m(k) %}{% set n = k %}{{ " + notChain + " }}{% if k > 0 %}{{ m(k - 1) }}{% endif %}{% endmacro %}{{ m(198) }}"},
      {"unused + chain of 300,000", "{% if false %}{{ 1" + repeat("+1", 299999) + " }}{% endif %}done"},
  };
  for (const auto& c : cases)
    for (size_t stack : {size_t{8} << 20, size_t{16} << 20, size_t{1} << 20}) {
      const Isolated r = renderIsolated(c.source, stack);
      EXPECT_TRUE(r.end == Isolated::End::rendered || r.end == Isolated::End::failed) << c.name << " on " << (stack >> 20) << " MB: " << describe(r);
    }
  // The stack budget is the same on any stack large enough for it.
  EXPECT_EQ(renderIsolated(cases[1].source).text, "line 1: template nesting is too deep");
  EXPECT_EQ(renderIsolated(cases[std::size(cases) - 1].source).text, "done");
  // Chains and nesting of sizes templates use still render.
  EXPECT_EQ(render("{{ 1" + repeat(" + 1", 999) + " }}"), "1000");
  EXPECT_EQ(render("{{ ''" + repeat(" ~ 'ab'", 1000) + " }}").size(), 2000u);
  EXPECT_EQ(render("{{ 'x'" + repeat("|trim", 1000) + " }}"), "x");
  EXPECT_EQ(render("{% macro m(k) %}{% if k > 0 %}{{ m(k - 1) }}{% else %}bottom{% endif %}{% endmacro %}{{ m(150) }}"), "bottom");
  // A model folder's template: a ~ chain of any length renders, as in the
  // reference engine; a + chain too long fails as a template error.
  QTemporaryDir folder;
  const std::string path = folder.path().toStdString();
  std::ofstream(path + "/chat_template.jinja", std::ios::binary) << cases[4].source + "[{{ messages|length }}]";
  Isolated r = runIsolated([&] { return quen::engine::ChatTemplate::loadAndRender(path, "s", "u"); });
  EXPECT_EQ(r.end, Isolated::End::rendered) << describe(r);
  EXPECT_EQ(r.text, "[2]");
  std::ofstream(path + "/chat_template.jinja", std::ios::binary) << cases[1].source;
  r = runIsolated([&] { return quen::engine::ChatTemplate::loadAndRender(path, "s", "u"); });
  EXPECT_EQ(r.end, Isolated::End::failed) << describe(r);
}

TEST(Template, HostileWorkEndsWithinTheBudget) {
  // Each of these ran for minutes or forever: repeating nothing a huge
  // number of times, walking every path of a graph of shared lists, comparing
  // shared lists item by item, and indexing a long text by converting all of it.
  const std::string graph = "{% set ns = namespace(v=[1], w=[1]) %}{% for i in range(40) %}{% set ns.v = [ns.v, ns.v] %}"
                            "{% set ns.w = [ns.w, ns.w] %}{% endfor %}";
  const std::string rows = "{% set row = range(40000)|list %}{% set rows = [row] * 40000 %}";
  const std::string budget = "line 1: the template built or scanned more than 268435456 bytes of text and lists";
  std::string bigDict = "{% set d = {";
  for (int i = 0; i < 200000; ++i) bigDict += (i ? ", 'k" : "'k") + std::to_string(i) + "': " + std::to_string(i);
  bigDict += "} %}";
  struct Case {
    std::string name;
    std::string source;
    std::string expected;  // the rendering, or the error
  };
  const Case cases[] = {
      {"empty text repeated", "[{{ '' * 9223372036854775807 }}]", "[]"},
      {"empty list repeated", "{{ [] * 9223372036854775807 }}{{ (() * 9223372036854775807)|length }}", "[]0"},
      {"shared graph built", graph + "{{ ns.v|length }}", "2"},
      {"shared graph equals itself", graph + "{{ ns.v == ns.v }}{{ ns.v in [ns.v] }}{{ [ns.v, ns.v]|unique|list|length }}", "TrueTrue1"},
      {"two equal graphs compared", graph + "{{ ns.v == ns.w }}", budget},
      {"two equal graphs sorted", graph + "{{ [ns.v, ns.w]|sort|length }}", budget},
      {"two equal graphs made unique", graph + "{{ [ns.v, ns.w]|unique|list|length }}", budget},
      {"a graph searched for a namespace", graph + "{% set ns.x = [ns.v, ns.w] %}{{ ns.x|length }}", "2"},
      {"shared rows compared", rows + "{{ rows == rows }}{{ rows == rows[:] }}{{ rows[:] in [rows] }}{{ (rows|unique|list)|length }}",
       "TrueTrueTrue1"},
      {"distinct rows compared", rows + "{% set copies = [row|list] * 40000 %}{{ rows == copies }}", budget},
      {"a long text indexed",
       "{% set s = 'é' * 5000000 %}{% set ns = namespace(n=0) %}{% for i in range(100000) %}{% if s[i * 49] == 'é' %}"
       "{% set ns.n = ns.n + 1 %}{% endif %}{% endfor %}{{ ns.n }}{{ s[-1] }}",
       "100000é"},
      {"a large dict literal", bigDict + "{{ d|length }} {{ d.k199999 }} {{ 'k5' in d }} {{ d == dict(d) }}", "200000 199999 True True"},
      {"the first character of a long text",
       "{% set s = 'é' * 5000000 %}{% for i in range(100000) %}{% set c = s|first %}{% endfor %}{{ s|first }}{{ ''|first is undefined }}", "éTrue"},
      {"a long ASCII text indexed", "{% set s = 'ab' * 5000000 %}{% for i in range(100000) %}{% set c = s[i * 99] %}{% endfor %}{{ s[0] }}{{ s[99] }}{{ s[-1] }}",
       "abb"},
  };
  for (const auto& c : cases) {
    const Isolated r = runIsolated([&] { return render(c.source); }, size_t{8} << 20, std::chrono::seconds(10));
    const bool ok = (r.end == Isolated::End::rendered || r.end == Isolated::End::failed) && r.text == c.expected;
    EXPECT_TRUE(ok) << c.name << ": " << describe(r);
  }
}

namespace {

// A template of random shape: a long chain, deep nesting or a graph of
// shared lists, with sizes spread from small to far past every bound.
std::string randomHostileTemplate(std::mt19937& rng) {
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  auto size = [&](double most) { return static_cast<size_t>(std::exp(std::uniform_real_distribution<double>(0, std::log(most))(rng))); };
  auto oneOf = [&](std::initializer_list<const char*> options) { return std::string(options.begin()[pick(options.size())]); };
  switch (pick(9)) {
    case 0: {  // a binary chain
      const std::string term = oneOf({"1", "'a'", "x", "[1]", "none", "1.5"});
      std::string s = "{% set x = 2 %}{{ " + term;
      for (size_t i = 0, n = size(400000); i < n; ++i) s += " " + oneOf({"+", "-", "*", "~", "and", "or", "==", "<", "in", "//", "%"}) + " " + term;
      return s + " }}";
    }
    case 1: {  // a filter chain
      std::string s = "{{ " + oneOf({"'x'", "[3, 1, 2]", "{'a': 1}", "none", "'é ab'"});
      for (size_t i = 0, n = size(100000); i < n; ++i)
        s += "|" + oneOf({"trim", "upper", "string", "list", "length", "first", "reverse", "tojson", "unique", "sort", "join", "title", "capitalize"});
      return s + " }}";
    }
    case 2: {  // a postfix chain
      std::string s = "{% set x = {'a': [1]} %}{{ x";
      for (size_t i = 0, n = size(100000); i < n; ++i) s += oneOf({".a", "[0]", "['a']", "()", ".items()", "[1:]"});
      return s + " }}";
    }
    case 3: {  // nested brackets
      const size_t d = size(50000);
      switch (pick(3)) {
        case 0: return "{{ " + repeat("(", d) + "1" + repeat(")", d) + " }}";
        case 1: return "{{ " + repeat("[", d) + "1" + repeat("]", d) + " }}";
        default: return "{{ " + repeat("{'a': ", d) + "1" + repeat("}", d) + " }}";
      }
    }
    case 4:  // unary chains
      return "{% set n = 1 %}{{ " + repeat(oneOf({"not ", "- ", "+ ", "not -"}), size(100000)) + "n }}";
    case 5: {  // nested blocks
      const size_t d = size(20000);
      if (pick(2)) return repeat("{% if true %}", d) + "x" + repeat("{% endif %}", d);
      return repeat("{% for i in [1, 2] %}", d) + "{{ i }}" + repeat("{% endfor %}", d);
    }
    case 6: {  // recursive macros with a chain in each body
      const std::string body = "{{ " + repeat("not ", size(300)) + "k }}" + "{{ 0" + repeat(" + k", size(3000)) + " }}";
      return "{% macro m(k) %}" + body + "{% if k > 0 %}{{ m(k - 1) }}{% endif %}{% endmacro %}{{ m(" + std::to_string(size(1000)) + ") }}";
    }
    case 7: {  // a graph of shared lists
      const std::string n = std::to_string(size(80));
      return "{% set ns = namespace(v=[1], w=[1]) %}{% for i in range(" + n + ") %}{% set ns.v = [ns.v, ns.v] %}{% set ns.w = [ns.w, ns.w] %}"
             "{% endfor %}{{ " + oneOf({"ns.v == ns.w", "[ns.v, ns.w]|sort", "[ns.w, ns.v]|unique|list", "ns.v|tojson", "ns.v|string", "ns.v",
                                        "ns.v in [ns.w]", "[ns.v]|join", "ns.v ~ ''", "[ns.v, ns.w]|max", "ns.v < ns.w", "ns.v|length"}) + " }}";
    }
    default: {  // repetition and indexing
      const std::string count = std::to_string(std::uniform_int_distribution<int64_t>(0, INT64_MAX)(rng) >> pick(63));
      switch (pick(4)) {
        case 0: return "{{ (" + oneOf({"''", "[]", "'ab'", "[1]", "()", "(1,)"}) + " * " + count + ")|length }}";
        case 1: return "{% set s = 'é' * " + std::to_string(size(8000000)) + " %}{% for i in range(" + std::to_string(size(100000)) + ") %}{{ s[i] }}{% endfor %}";
        case 2: return "{% set s = 'x' * " + std::to_string(size(16000000)) + " %}{% for i in range(" + std::to_string(size(100000)) + ") %}{{ s[-i:] == s }}{% endfor %}";
        default: return "{% set l = range(" + std::to_string(size(100000)) + ")|list %}{% for i in range(" + std::to_string(size(100000)) + ") %}{{ i in l }}{% endfor %}";
      }
    }
  }
}

}  // namespace

TEST(Template, RandomHostileTemplatesEndCleanly) {
  // Long chains, deep nesting and shared graphs of random sizes: each renders
  // or fails with a template error, on an 8 or 16 MB stack under a 4 GB
  // address-space cap, within 20 seconds.
  // QUEN_TEMPLATE_SEED explores other cases; the default keeps runs repeatable.
  const char* seedText = std::getenv("QUEN_TEMPLATE_SEED");
  const auto seed = static_cast<uint32_t>(seedText ? std::strtoul(seedText, nullptr, 10) : 20270101);
  std::mt19937 rng(seed);
  for (int i = 0; i < 60; ++i) {
    const std::string source = randomHostileTemplate(rng);
    const size_t stack = (i % 2 ? size_t{16} : size_t{8}) << 20;
    const Isolated r = renderIsolated(source, stack);
    EXPECT_TRUE(r.end == Isolated::End::rendered || r.end == Isolated::End::failed)
        << "seed " << seed << ", case " << i << ", " << source.size() << " bytes: " << source.substr(0, 200) << "\n" << describe(r);
  }
}
