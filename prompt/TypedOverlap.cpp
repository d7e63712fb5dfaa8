#include "prompt/PromptBuilder.h"

#include "core/TextUnits.h"
#include "prompt/Characters.h"
#include "text/TextUtils.h"

#include <algorithm>

namespace quen::PromptBuilder {

using namespace detail;

namespace {

const QChar kRightQuote(0x2019);

bool charactersMatch(const QString& a, const QString& b) {
  if (isWhitespace(a) && isWhitespace(b)) return true;
  if (Text::lowercased(a) == Text::lowercased(b)) return true;
  return (a == kRightQuote && b == u"'") || (a == u"'" && b == kRightQuote);
}

QString normalised(const QString& word) {
  QString w = Text::lowercased(word);
  w.replace(kRightQuote, u'\'');
  QStringList chars = characters(w);
  while (!chars.isEmpty() && isPunctuation(chars.first())) chars.removeFirst();
  while (!chars.isEmpty() && isPunctuation(chars.last())) chars.removeLast();
  return chars.join(QString());
}

struct Word {
  qsizetype start;
  qsizetype end;
};

QList<Word> wordsOf(const QString& text) {
  QList<Word> words;
  qsizetype start = -1;
  for (qsizetype at = 0; at < text.size();) {
    const int n = text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate() ? 2 : 1;
    const bool space = Text::isWhitespaceOrNewline(firstScalar(QStringView(text).mid(at, n)));
    if (space && start >= 0) {
      words.append({start, at});
      start = -1;
    } else if (!space && start < 0) {
      start = at;
    }
    at += n;
  }
  if (start >= 0) words.append({start, text.size()});
  return words;
}

bool gluesOn(const QString& c) {
  static const QStringList marks{",", ".", ";", ":", "!", "?", ")", QString(QChar(0x2014)), QString(QChar(0x2013)), "-"};
  return marks.contains(c);
}

// The last `count` words (or all, when there are fewer) of the last line of
// `text`, the part after its last line feed, split at white space as
// whitespaceWords splits. Read from the end, so a long text is not split
// whole.
QStringList lastLineWords(QStringView text, qsizetype count) {
  QStringList words;
  qsizetype end = text.size();  // end of the word being read
  qsizetype at = text.size();
  while (at > 0 && words.size() < count) {
    qsizetype from = at - 1;
    if (text[from].isLowSurrogate() && from > 0 && text[from - 1].isHighSurrogate()) --from;
    if (isWhitespace(text.mid(from, at - from))) {
      if (end > at) words.prepend(text.mid(at, end - at).toString());
      if (text[from] == u'\n') return words;
      end = from;
    }
    at = from;
  }
  if (at == 0 && end > 0 && words.size() < count) words.prepend(text.first(end).toString());
  return words;
}

}  // namespace

std::optional<QString> mergeWithTyped(const QString& text, const QString& before) {
  // Only the last 400 characters take part; they are found from the end.
  const QStringList a = characters(graphemeSuffix(before, 400));
  QStringList b = characters(text);
  while (!b.isEmpty() && isWhitespace(b.first())) b.removeFirst();

  if (!a.isEmpty() && !b.isEmpty()) {
    const qsizetype na = a.size();
    for (qsizetype h = std::min(na, b.size()); h >= 1; --h) {
      bool boundary;
      if (h >= 2)
        boundary = h == na || !isLetterOrDigit(a[na - h - 1]);
      else
        boundary = isLetterOrDigit(a[na - 1]) && (na == 1 || !isLetterOrDigit(a[na - 2]));
      if (!boundary) continue;
      bool same = true;
      for (qsizetype i = 0; i < h && same; ++i) same = charactersMatch(a[na - h + i], b[i]);
      if (same) return b.mid(h).join(QString());
    }
  }
  if (auto r = stripEcho(text, before)) return r;

  if (text.isEmpty()) return std::nullopt;
  const QString c = characters(text).first();
  if (isWhitespace(c) || gluesOn(c)) return text;
  // A word of the reply that neither repeats the typed word nor starts after
  // a space would be glued onto the typed word ("youre" + "e having").
  if (!a.isEmpty() && isLetterOrDigit(a.last()) && isLetterOrDigit(c)) return std::nullopt;
  if (isLetter(c) && isLowercase(c)) return text;
  if (!a.isEmpty() && !isWhitespace(a.last())) return std::nullopt;
  return text;
}

std::optional<QString> stripEcho(const QString& text, const QString& before) {
  const QList<Word> words = wordsOf(text);
  QStringList said;
  for (const Word& w : words) said << normalised(text.mid(w.start, w.end - w.start));
  const qsizetype m = said.size();

  // An echo of u typed words needs more than u words said, so only the last
  // m - 1 typed words can take part; `typed` holds those, or all when the
  // line has fewer, and the search below runs over them as it would over
  // the whole line.
  QStringList typed = lastLineWords(before, std::max<qsizetype>(m - 1, 0));
  for (QString& w : typed) w = normalised(w);
  const qsizetype n = typed.size();
  if (n < 3) return std::nullopt;
  const bool endsWithSpace = before.isEmpty() || isWhitespace(graphemeSuffix(before, 1));

  for (qsizetype t = 0; t <= n - 3; ++t) {
    const qsizetype u = n - t;
    if (u >= m || typed[t] != said[0]) continue;
    int differ = 0;
    for (qsizetype i = 1; i <= u - 2; ++i)
      if (typed[t + i] != said[i]) ++differ;
    if (differ > 1) continue;
    const Word& last = words[u - 1];
    if (endsWithSpace) {
      if (typed[n - 1] == said[u - 1]) return text.mid(last.end);
      continue;
    }
    const qsizetype k = characters(typed[n - 1]).size();
    const QStringList lastChars = characters(text.mid(last.start, last.end - last.start));
    if (said[u - 1].startsWith(typed[n - 1]) && lastChars.size() >= k)
      return lastChars.mid(k).join(QString()) + text.mid(last.end);
  }
  return std::nullopt;
}

}  // namespace quen::PromptBuilder
