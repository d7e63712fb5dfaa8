#include "prompt/PromptBuilder.h"

#include "core/TextUnits.h"
#include "prompt/Characters.h"
#include "text/TextUtils.h"

#include <algorithm>
#include <optional>

namespace quen::PromptBuilder {

using namespace detail;
using Text::Pattern;

namespace {

struct Patterns {
  Pattern lineBreak{R"(\n|\\[rn])"};
  // No "\b" after "sure," or "sure.": it would need a word character right
  // after the mark, and "Sure, I can" would pass.
  Pattern chatter{R"(^\s*(?:sure[,.]|(?:here(?: is|'s)|the (?:suffix|completion|text)|i (?:would|will|can))\b))",
                  Pattern::CaseInsensitive};
  // The model saying it has nothing to offer ("I don't have any suggestions
  // right now."), which no one types as the rest of a sentence.
  Pattern selfTalk{QString::fromUtf8(
                       R"(^\s*(?:i(?:['’]m| am)?\s+(?:don['’]?t|do not|can['’]?t|cannot|have no|not|unable|won['’]?t)\b.*)"
                       R"(\b(?:suggestions?|completions?|continuations?)\b|as an ai\b|(?:there (?:are|is) )?no )"
                       R"((?:more |other )?(?:suggestions?|completions?|continuations?)\b))"),
                   Pattern::CaseInsensitive};
  // A word of four or more letters before the full stop. Only whether
  // there is a match counts, so four letters are enough, and a search that
  // tried "{4,}" from every letter of a long run would be quadratic in it.
  Pattern finished{QString::fromUtf8(R"re((?:[A-Za-z]{4}\.|[A-Za-z0-9][!?]+)["'”’)]*\s*$)re")};
  Pattern finishedAndSpace{QString::fromUtf8(R"re((?:[A-Za-z]{4}\.|[A-Za-z0-9][!?]+)["'”’)]*[ \t]+$)re")};
  Pattern sentenceEnd{R"([.!?](?=\s|$))"};
  Pattern dash{QString::fromUtf8(R"(\s*[—–]\s*)")};
  Pattern filler{QStringLiteral("\\b(?:") +
                     QStringList{
                         R"(let me know if (you have|there are|there'?s) any (questions|concerns))",
                         R"(let me know if (you need|there'?s|there is) anything)",
                         R"((please )?feel free to)",
                         R"((please )?(don'?t|do not) hesitate to)",
                         R"((i )?hope this (helps|finds you))",
                         R"(looking forward to)",
                         R"(great question)",
                         R"(i'?d be (happy|glad|delighted) to)",
                         R"((i'?m|i am) (so |really )?excited to)",
                         R"((that'?s|that is) a (great|good|valid) point)",
                         R"(great to hear)",
                         R"(make sure to)",
                         R"(\bensure\b)",
                         R"(\bthoroughly\b)",
                         R"(\bdelve\b)",
                         R"(\bseamless(ly)?\b)",
                         R"(\bleverage\b)",
                     }
                         .join(u'|') +
                     QStringLiteral(")"),
                 Pattern::CaseInsensitive};
};

const Patterns& patterns() {
  static const Patterns p;
  return p;
}

QString beforeFirst(const Pattern& p, const QString& text) {
  const auto m = p.firstMatch(text);
  return m ? text.first(m->start) : text;
}

QStringList plainWords(const QString& text) {
  QString kept;
  for (const QString& c : characters(Text::lowercased(collapse(text))))
    if (isLetterOrDigit(c) || isWhitespace(c)) kept += c;
  return kept.split(u' ', Qt::SkipEmptyParts);
}

QString hayOf(const QString& source) { return u' ' + plainWords(source).join(u' ') + u' '; }

bool runIn(const QStringList& words, qsizetype from, qsizetype count, const QString& hay) {
  return hay.contains(u' ' + words.mid(from, count).join(u' ') + u' ');
}

// The plain words of a source text, made on first use and then kept, so
// that the suggestions of one reply do not each split the same text again.
class Hay {
 public:
  explicit Hay(const QString& source) : source_(source) {}
  const QString& get() {
    if (!hay_) hay_ = hayOf(source_);
    return *hay_;
  }

 private:
  const QString& source_;
  std::optional<QString> hay_;
};

bool mostlyCopiedFrom(const QString& candidate, Hay& source) {
  const QStringList w = plainWords(candidate);
  if (w.isEmpty()) return false;
  const QString& hay = source.get();
  qsizetype best = 0;
  for (qsizetype i = 0; i + best < w.size(); ++i)
    while (i + best < w.size() && runIn(w, i, best + 1, hay)) ++best;
  return double(best) >= 0.7 * double(w.size());
}

bool sharesSixWordsWith(const QString& candidate, Hay& source) {
  const QStringList w = plainWords(candidate);
  if (w.size() <= 5) return false;
  const QString& hay = source.get();
  for (qsizetype i = 0; i + 6 <= w.size(); ++i)
    if (runIn(w, i, 6, hay)) return true;
  return false;
}

bool isQuote(const QString& c) { return c == u"`" || c == u"\"" || c == u"'"; }

}  // namespace

QStringList cleanSuggestions(const QStringList& raw, const QString& before, const QString& after,
                             const QString& pageText, CompleteMode mode) {
  const bool complete = mode == CompleteMode::complete;
  Hay typedHay(before), pageHay(pageText);
  QStringList result;
  QSet<QString> seen;
  for (const QString& r : raw) {
    QString d;
    if (complete) {
      d = cleanCompletion(r, before);
      if (!Text::trimmed(after).isEmpty()) d = fitGap(d, after);
    } else {
      d = cutRepetition(graphemePrefix(stripQuotes(trimSpacesAndTabs(beforeFirst(patterns().lineBreak, r))), 600));
    }
    if (!d.isEmpty() && !pageText.isEmpty()) {
      if (complete ? sharesSixWordsWith(d, pageHay) : mostlyCopiedFrom(d, pageHay)) d.clear();
    }
    if (complete && !d.isEmpty() && sharesSixWordsWith(d, typedHay)) d.clear();
    d = cutFiller(d, before);
    const QString key = Text::lowercased(collapse(d));
    if (key.isEmpty() || seen.contains(key)) continue;
    seen.insert(key);
    result << d;
    if (result.size() == 3) break;
  }
  return result;
}

QString cleanCompletion(const QString& raw, const QString& before) {
  QString text = raw;
  text.remove(u'\r');
  text = stripQuotes(beforeFirst(patterns().lineBreak, text));
  while (text.endsWith(u' ') || text.endsWith(u'\t')) text.chop(1);
  if (trimSpacesAndTabs(text).isEmpty()) return {};
  const std::optional<QString> u = mergeWithTyped(text, before);
  if (!u || patterns().chatter.matchesAnywhere(*u) || patterns().selfTalk.matchesAnywhere(*u)) return {};
  // Cut to length first: the repetition search is quadratic in the words.
  const QString e = cutRepetition(graphemePrefix(sentenceEndRule(before, *u), 300));
  if (trimSpacesAndTabs(e).isEmpty() || e == before) return {};
  return e;
}

QString sentenceEndRule(const QString& before, const QString& text) {
  if (!patterns().finished.matchesAnywhere(before)) return text;
  if (patterns().finishedAndSpace.matchesAnywhere(before)) return {};
  const QStringList chars = characters(text);
  const auto first = std::find_if(chars.begin(), chars.end(), [](const QString& c) { return !isWhitespace(c); });
  if (first == chars.end() || isLowercase(*first)) return {};
  const bool textSpaced = !chars.isEmpty() && isWhitespace(chars.first());
  const bool beforeSpaced = !before.isEmpty() && isWhitespace(graphemeSuffix(before, 1));
  return !textSpaced && !beforeSpaced ? u' ' + text : text;
}

QString stripQuotes(const QString& text) {
  QStringList chars = characters(text);
  while (!chars.isEmpty() && isQuote(chars.first())) chars.removeFirst();
  while (!chars.isEmpty() && isQuote(chars.last())) {
    if (chars.last() == u"'" && chars.size() >= 2 && isLetter(chars[chars.size() - 2])) break;
    chars.removeLast();
  }
  return chars.join(QString());
}

QString fitGap(const QString& text, const QString& after) {
  QString out = text;
  const QString q = Text::lowercased(collapse(after));
  if (!q.isEmpty()) {
    const QStringList probe = characters(q).mid(0, 12);
    const auto alnum = std::count_if(probe.begin(), probe.end(), [](const QString& c) { return isLetterOrDigit(c); });
    if (alnum >= 4) {
      // Search the lowered text, then cut the original at the same character.
      const QStringList chars = characters(out);
      QString lowered;
      QList<qsizetype> starts;
      for (const QString& c : chars) {
        starts << lowered.size();
        lowered += Text::lowercased(c);
      }
      const qsizetype at = lowered.indexOf(probe.join(QString()));
      if (at == 0) return {};
      if (at > 0) {
        const qsizetype index = std::lower_bound(starts.begin(), starts.end(), at) - starts.begin();
        out = chars.mid(0, index).join(QString());
      }
    }
    out = beforeFirst(patterns().sentenceEnd, out);
  }
  QStringList chars = characters(out);
  static const QStringList trailing{",", ";", ":", QString(QChar(0x2013)), QString(QChar(0x2014)), "-"};
  while (!chars.isEmpty() && (isWhitespace(chars.last()) || trailing.contains(chars.last()))) chars.removeLast();
  return chars.join(QString());
}

bool mostlyCopied(const QString& candidate, const QString& source) {
  Hay hay(source);
  return mostlyCopiedFrom(candidate, hay);
}

bool sharesSixWords(const QString& candidate, const QString& source) {
  Hay hay(source);
  return sharesSixWordsWith(candidate, hay);
}

QString cutFiller(const QString& text, const QString& before) {
  if (text.isEmpty()) return text;
  QString t = text;
  if (!before.contains(QChar(0x2014))) t = patterns().dash.replaceAll(t, u", ");
  const QString tail = graphemeSuffix(before, 40);
  const QString ctx = tail + t;
  const qsizetype l = tail.size();
  for (const Text::Match& m : patterns().filler.allMatches(ctx)) {
    const qsizetype inTail = std::max<qsizetype>(0, l - m.start);
    if (inTail * 2 >= m.length()) continue;
    if (m.start < l) return {};
    const qsizetype cut = m.start - l;
    if (!isGraphemeBoundary(t, cut)) return {};
    const QStringView head = QStringView(t).first(cut);
    qsizetype end = -1;
    for (qsizetype i = head.size() - 1; i >= 0 && end < 0; --i)
      if (head[i] == u'.' || head[i] == u'!' || head[i] == u'?') end = i;
    if (end < 0) return {};
    const QString r = t.first(end + 1);
    return trimSpacesAndTabs(r).isEmpty() ? QString() : r;
  }
  return t;
}

QString cutRepetition(const QString& text) {
  // The words at white space, each with where it starts and its plain form.
  struct Word {
    qsizetype start;
    QString plain;
  };
  QList<Word> words;
  for (qsizetype at = 0; at < text.size();) {
    while (at < text.size() && text[at].isSpace()) ++at;
    const qsizetype start = at;
    while (at < text.size() && !text[at].isSpace()) ++at;
    if (at > start) {
      const QStringList plain = plainWords(text.mid(start, at - start));
      words.append({start, plain.join(QString())});
    }
  }
  const qsizetype n = words.size();
  for (qsizetype i = 0; i < n; ++i) {
    for (qsizetype k = 1; i + k < n; ++k) {
      qsizetype j = 0;  // how many words after the run go on repeating it
      while (i + k + j < n && words[i + k + j].plain == words[i + j].plain) ++j;
      const bool repeats = j >= 3 && (j >= k || i + k + j == n);
      if (!repeats) continue;
      QStringList chars = characters(text.first(words[i + k].start));
      while (!chars.isEmpty() && (isWhitespace(chars.last()) || chars.last() == u",")) chars.removeLast();
      return chars.join(QString());
    }
  }
  return text;
}

}  // namespace quen::PromptBuilder
