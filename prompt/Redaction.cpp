#include "prompt/PromptBuilder.h"

#include "core/TextUnits.h"
#include "prompt/Characters.h"
#include "text/TextUtils.h"

#include <unicode/uniset.h>

#include <algorithm>
#include <numeric>

namespace quen::PromptBuilder {

using Text::Pattern;

namespace {

const Pattern& emailPattern() {
  static const Pattern p(R"([A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,})", Pattern::CaseInsensitive);
  return p;
}

const Pattern& numberPattern() {
  static const Pattern p(R"(\b\d[\d -]{12,}\d\b)");
  return p;
}

const Pattern& tagPattern() {
  static const Pattern p(
      R"(</?(?:now|page|page_text|field_kind|field_examples|connected|saved_phrases|user_writing|text_before_caret|text_after_caret)\b[^>]*>)",
      Pattern::CaseInsensitive);
  return p;
}

// Every match of the e-mail pattern replaced by "[email]". A plain search
// tries every start, which is quadratic in a long run of address characters
// (a token, a long word); but every start inside one run reaches the same
// "@" and the same domain, so before each "@" only the run's first character
// is tried. Without an "@" nothing matches.
QString maskEmails(const QString& text) {
  // The class before "@" as the case-insensitive pattern matches it.
  static const icu::UnicodeSet* const local = [] {
    UErrorCode status = U_ZERO_ERROR;
    auto* set = new icu::UnicodeSet(icu::UnicodeString(u"[A-Z0-9._%+\\-]"), status);
    set->closeOver(USET_CASE_INSENSITIVE);
    set->freeze();
    return set;
  }();
  QString out;
  qsizetype copied = 0;
  qsizetype from = 0;
  for (qsizetype at; (at = text.indexOf(u'@', from)) >= 0;) {
    qsizetype start = at;
    while (start > from && local->contains(text[start - 1].unicode())) --start;
    const auto m = start < at ? emailPattern().matchAnchored(text, start) : std::nullopt;
    if (!m) {
      from = at + 1;
      continue;
    }
    out += QStringView(text).mid(copied, m->start - copied);
    out += u"[email]";
    copied = from = m->end;
  }
  if (copied == 0) return text;
  out += QStringView(text).mid(copied);
  return out;
}

QString mask(const QString& text) { return numberPattern().replaceAll(maskEmails(text), u"[number]"); }

const QString kEllipsis = QString(QChar(0x2026));

}  // namespace

QString redact(const QString& text, bool keepLines) {
  QString shaped;
  if (keepLines) {
    QStringList kept;
    for (const QString& line : detail::lines(text)) {
      const QString c = detail::collapse(line);
      if (!c.isEmpty()) kept << c;
    }
    shaped = kept.join(u'\n');
  } else {
    shaped = detail::collapse(text);
  }
  return mask(shaped);
}

QString shorten(const QString& text, int limit) {
  if (graphemeCount(text) <= limit) return text;
  int head = int(0.4 * double(limit));
  if (head < 41) head = 40;
  int tail = limit - head - 3;
  if (tail < 41) tail = 40;
  return graphemePrefix(text, head) + u' ' + kEllipsis + u' ' + graphemeSuffix(text, tail);
}

QString clipConnected(const QString& text) {
  QStringList kept;
  for (const QString& line : detail::lines(text)) {
    const QString shaped = mask(detail::collapse(line));
    if (shaped.isEmpty()) continue;
    kept << shaped;
    if (kept.size() == 16) break;
  }
  if (kept.isEmpty()) return {};
  const qsizetype n = kept.size();
  QList<qsizetype> lengths;
  for (const QString& line : kept) lengths << graphemeCount(line);
  QList<qsizetype> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return lengths[a] < lengths[b]; });
  qsizetype budget = 2501 - n;
  QList<qsizetype> allotment(n);
  for (qsizetype i = 0; i < n; ++i) {
    const qsizetype line = order[i];
    const qsizetype share = std::max<qsizetype>(budget, 0) / (n - i);
    allotment[line] = std::min(share, lengths[line]);
    budget -= allotment[line];
  }
  for (qsizetype i = 0; i < n; ++i)
    if (allotment[i] < lengths[i]) kept[i] = graphemePrefix(kept[i], std::max<qsizetype>(allotment[i] - 1, 0)) + kEllipsis;
  return kept.join(u'\n');
}

// A tag ends at a ">", so every match lies before the last one. A search
// over the whole text would try each "<" after it and scan on to the end
// of the text each time, quadratic in many openings without a close; up to
// the last ">" every try either fails within the tag name or takes the
// text up to the next ">".
QString neutralizeTags(const QString& text) {
  const qsizetype lastClose = text.lastIndexOf(u'>');
  QString out = text;
  if (lastClose < 0) return out;
  for (const Text::Match& m : tagPattern().allMatches(QStringView(text).first(lastClose + 1)))
    for (qsizetype i = m.start; i < m.end; ++i) {
      if (out[i] == u'<') out[i] = QChar(0x2039);
      if (out[i] == u'>') out[i] = QChar(0x203A);
    }
  return out;
}

}  // namespace quen::PromptBuilder
