#include "text/Grounding.h"

#include "text/TextUtils.h"

#include <QSet>
#include <QStringList>

#include <unicode/uchar.h>

#include <algorithm>

namespace quen::Grounding {

using Text::Pattern;

namespace {

const QChar kRightQuote(0x2019);

// Every fixed pattern of this unit, compiled together on first use.
struct Patterns {
  Pattern link{R"(https?://\S+|www\.\S+|\b[\w-]+\.(?:com|io|ai|co|org|net|dev|app)\b(?:/\S*)?)",
               Pattern::CaseInsensitive};
  Pattern handle{R"((?<!\w)@[\w.]+|\b[\w.+-]+@[\w-]+\.[\w.]+)"};
  Pattern number{QString::fromUtf8(R"([£$€]?\d[\d,.:%]*(?:\s?(?:am|pm|k|m|bn)\b)?)"), Pattern::CaseInsensitive};
  Pattern word{QString::fromUtf8(R"([A-Za-z][\w'’-]*)")};
  Pattern contextWord{R"([a-z][\w'-]*)"};
  Pattern clockTime{R"(\b(\d{1,2})[:.](\d{2})\b)"};
  Pattern singleDigit{R"(\A\d\z)"};
  Pattern nonDigit{R"([^\d])"};
  Pattern timeOrPercent{R"(am|pm|%|:)"};
  Pattern currencyOrComma{QString::fromUtf8(R"([£$€,])")};
};

const Patterns& patterns() {
  static const Patterns p;
  return p;
}

const QSet<QString>& commonWords() {
  static const QSet<QString> words{"i",     "i'm",  "i'll",  "i've",  "i'd",  "ok",    "okay",   "asap",
                                   "fyi",   "btw",  "lgtm",  "tbh",   "pr",   "prs",   "am",     "pm",
                                   "thanks", "thank", "sorry", "cheers", "best", "hope", "hi",     "hey",
                                   "yes",   "no",   "sure",  "great", "cool", "nice"};
  return words;
}

const QSet<QString>& dayMonthAbbreviations() {
  static const QSet<QString> words{"mon", "tue", "wed", "thu", "fri", "sat", "sun", "jan", "feb", "mar",
                                   "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  return words;
}

// A pattern made per call from text that is escaped first, so it always
// compiles; a failure would count as no match.
bool matchesBuilt(const QString& source, const QString& text) {
  const auto p = Pattern::tryCompile(source);
  return p && p->matchesAnywhere(text);
}

bool standsAlone(const QString& escaped, const QString& context) {
  return matchesBuilt(QStringLiteral("(?<![\\d])") + escaped + QStringLiteral("(?![\\d])"), context);
}

// The value of one or two decimal digits of any script: "\d" takes every
// decimal digit, not only the ASCII ones.
int decimalValue(QStringView digits) {
  int value = 0;
  for (const char32_t c : digits.toUcs4()) value = value * 10 + u_charDigitValue(UChar32(c));
  return value;
}

QSet<QString> timeSpellings(const QString& text) {
  QSet<QString> out;
  for (const Text::Match& m : patterns().clockTime.allMatches(text)) {
    const int h = decimalValue(m.group(text, 1));
    const QString min = m.group(text, 2);
    const int h12 = h % 12 == 0 ? 12 : h % 12;
    const QString ap = h < 12 ? QStringLiteral("am") : QStringLiteral("pm");
    const QString hs = QString::number(h);
    const QString h12s = QString::number(h12);
    out << hs + u':' + min << h12s + u':' + min << h12s + u':' + min + ap << h12s + u':' + min + u' ' + ap
        << h12s + ap << h12s + u' ' + ap << hs << h12s;
  }
  return out;
}

bool wordSupported(const QString& word, const QSet<QString>& contextWords, const QString& context) {
  QString w = Text::lowercased(word);
  w.replace(kRightQuote, u'\'');
  w = Text::trimTrailing(Text::trimLeading(w, u"'"), u"'");
  const QString base = w.endsWith(u"'s") ? w.chopped(2) : w;
  if (commonWords().contains(base) || contextWords.contains(base) || contextWords.contains(w)) return true;
  if (base.size() < 3) return false;
  const QString p = base.first(3);
  if (matchesBuilt(QStringLiteral("\\b") + Text::escapePattern(p) + QStringLiteral("\\b"), context))
    return dayMonthAbbreviations().contains(p);
  return false;
}

QString withoutSpaces(QString s) { return s.remove(u' '); }

bool numberSupported(const QString& token, const QString& context, const QSet<QString>& spellings) {
  const Patterns& re = patterns();
  const QString t = Text::trimTrailing(Text::trimLeading(Text::lowercased(token), u".,:"), u".,:");
  const QString digits = re.nonDigit.replaceAll(t, u"");
  if (re.singleDigit.matchesAnywhere(t)) return true;
  if (spellings.contains(t)) return true;
  const QString bare = withoutSpaces(t);
  for (const QString& s : spellings)
    if (withoutSpaces(s) == bare) return true;
  if (re.timeOrPercent.matchesAnywhere(t)) return standsAlone(Text::escapePattern(t), context);
  if (standsAlone(Text::escapePattern(t), context)) return true;
  if (!digits.isEmpty() && standsAlone(Text::escapePattern(digits), context))
    return re.currencyOrComma.matchesAnywhere(t);
  return false;
}

bool opensSentence(QStringView beforeWord) {
  // Read back in place: the typed text before a word may be long, and the
  // marks skipped are all ASCII.
  qsizetype end = beforeWord.size();
  while (end > 0 && QStringView(u" \t\"'(").contains(beforeWord[end - 1])) --end;
  if (end == 0) return true;
  const QChar last = beforeWord[end - 1];
  return last == u'.' || last == u'!' || last == u'?' || last == u'\n' || last == u'\r' || last == u':';
}

}  // namespace

QString groundingContext(const QString& title, const QString& excerpt, const QString& connected, const QString& now,
                         const QString& prefix, const QString& after, const QString& field) {
  return Text::lowercased(QStringList{title, excerpt, connected, now, prefix, after, field}.join(u'\n'));
}

QList<Span> unsupported(const QString& suggestion, const QString& before, const QString& context) {
  const Patterns& re = patterns();
  QString normalised = context;
  normalised.replace(kRightQuote, u'\'');
  QSet<QString> contextWords;
  for (const Text::Match& m : re.contextWord.allMatches(normalised)) contextWords.insert(m.group(normalised, 0));
  const QSet<QString> spellings = timeSpellings(context);

  QList<Span> spans;
  for (const Text::Match& m : re.link.allMatches(suggestion)) {
    const QString token = m.group(suggestion, 0);
    const QString t = Text::trimTrailing(Text::lowercased(token), u".,");
    if (!t.isEmpty() && Text::find(context, t) < 0) spans.append({m.start, token});
  }
  for (const Text::Match& m : re.handle.allMatches(suggestion)) {
    const QString token = m.group(suggestion, 0);
    const QString t = Text::lowercased(token);
    if (!t.isEmpty() && Text::find(context, t) < 0) spans.append({m.start, token});
  }
  for (const Text::Match& m : re.number.allMatches(suggestion)) {
    const QString token = m.group(suggestion, 0);
    if (!numberSupported(token, context, spellings)) spans.append({m.start, token});
  }
  const QString full = before + suggestion;
  for (const Text::Match& m : re.word.allMatches(suggestion)) {
    const QChar first = suggestion[m.start];
    if (first < u'A' || first > u'Z') continue;
    if (opensSentence(QStringView(full).first(before.size() + m.start))) continue;
    const QString token = m.group(suggestion, 0);
    if (!wordSupported(token, contextWords, context)) spans.append({m.start, token});
  }
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.token < b.token;
  });
  return spans;
}

QString cut(const QString& suggestion, const QString& before, const QString& context) {
  const QList<Span> spans = unsupported(suggestion, before, context);
  if (spans.isEmpty()) return suggestion;
  const QStringView head = QStringView(suggestion).first(spans.first().offset);
  qsizetype end = -1;
  for (qsizetype i = head.size() - 1; i >= 0 && end < 0; --i)
    if (head[i] == u'.' || head[i] == u'!' || head[i] == u'?') end = i;
  return end < 0 ? QString() : suggestion.first(end + 1);
}

}  // namespace quen::Grounding
