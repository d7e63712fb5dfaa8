// Text work on the main thread over page and typed text: each operation on
// an input and on one eight times longer, beside the plain pattern search it
// replaces where there is one. Linear work shows a growth near 8.
//
// usage: quen_bench_text [--quick]

#include "bench/Timing.h"
#include "prompt/PromptBuilder.h"
#include "records/Redaction.h"
#include "text/TextUtils.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

using namespace quen;
using bench::timeMs;

namespace {

QString repeatedTo(const QString& piece, qsizetype size) {
  QString out;
  while (out.size() < size) out += piece;
  return out.left(size);
}

// The tag pattern searched from every position, as a reference.
QString neutralizeByFullSearch(const QString& text) {
  static const Text::Pattern tag(
      R"(</?(?:now|page|page_text|field_kind|field_examples|connected|saved_phrases|user_writing|text_before_caret|text_after_caret)\b[^>]*>)",
      Text::Pattern::CaseInsensitive);
  QString out = text;
  for (const Text::Match& m : tag.allMatches(text))
    for (qsizetype i = m.start; i < m.end; ++i) {
      if (out[i] == u'<') out[i] = QChar(0x2039);
      if (out[i] == u'>') out[i] = QChar(0x203A);
    }
  return out;
}

struct Row {
  const char* name;
  std::function<void(const QString&)> ours;
  std::function<void(const QString&)> peer;  // empty: none
  std::function<QString(qsizetype)> input;
  qsizetype size;
};

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && !std::strcmp(argv[1], "--quick");
  const int reps = quick ? 3 : 9;
  const double budget = quick ? 300 : 2000;

  const Redaction& tokens = redactions()[2];
  const Redaction plainTokens(tokens.pattern(), tokens.replacement());
  const QString prose = QStringLiteral("Thanks for the notes on the draft; I will send the revised plan by Friday. ");
  const QStringList suggestions{"Friday, as we agreed.", "Monday at the latest.", "the end of the week."};

  const std::vector<Row> rows = {
      {"token rule, hyphenated words", [&](const QString& t) { tokens.apply(t); },
       [&](const QString& t) { plainTokens.apply(t); }, [](qsizetype n) { return repeatedTo("well-known-", n); },
       8000},
      {"token rule, prose", [&](const QString& t) { tokens.apply(t); },
       [&](const QString& t) { plainTokens.apply(t); }, [&](qsizetype n) { return repeatedTo(prose, n); }, 8000},
      {"tag neutralising, open tags", [](const QString& t) { PromptBuilder::neutralizeTags(t); },
       [](const QString& t) { neutralizeByFullSearch(t); }, [](qsizetype n) { return repeatedTo("<now ", n); },
       5000},
      {"tag neutralising, near-tags", [](const QString& t) { PromptBuilder::neutralizeTags(t); },
       [](const QString& t) { neutralizeByFullSearch(t); },
       [](qsizetype n) { return repeatedTo("<nowhere <pages ", n - 1) + ">"; }, 5000},
      {"cleaning three suggestions", [&](const QString& before) {
         PromptBuilder::cleanSuggestions(suggestions, before, "", "", CompleteMode::complete);
       },
       nullptr, [&](qsizetype n) { return repeatedTo(prose, n - 9) + "I'll send"; }, 30000},
  };

  std::printf("%-30s %9s %9s %8s %9s %9s %8s\n", "", "ms", "peer ms", "peer/us", "8x ms", "8x peer", "growth");
  for (const Row& row : rows) {
    const QString shortText = row.input(row.size);
    const QString longText = row.input(row.size * 8);
    const double a = timeMs([&] { row.ours(shortText); }, reps, budget);
    const double b = timeMs([&] { row.ours(longText); }, reps, budget);
    if (row.peer) {
      const double pa = timeMs([&] { row.peer(shortText); }, reps, budget);
      const double pb = timeMs([&] { row.peer(longText); }, quick ? 1 : 3, budget);
      std::printf("%-30s %9.3f %9.3f %8.1f %9.3f %9.3f %8.1f\n", row.name, a, pa, pa / a, b, pb, b / a);
    } else {
      std::printf("%-30s %9.3f %9s %8s %9.3f %9s %8.1f\n", row.name, a, "-", "-", b, "-", b / a);
    }
  }
  std::printf("growth: time on the 8x input over time on the first (8 = linear)\n");
  return 0;
}
