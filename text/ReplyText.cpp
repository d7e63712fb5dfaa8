#include "text/ReplyText.h"

#include "text/Grounding.h"
#include "text/TextUtils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>

#include <cmath>

namespace quen::ReplyText {

using Text::Pattern;

namespace {

// Every pattern of this unit, compiled together on first use.
struct Patterns {
  // Four letters before the full stop: only whether there is a match
  // counts, and "{4,}" would be tried from every letter of a long word.
  Pattern finished{R"(([A-Za-z]{4}\.|[?!])\s*$)"};
  Pattern junk{R"(^\s*(?:context_used|suggestions)\s*$|\]\s*,?\s*\[|"\s*\+\s*"|\\"|\[[a-z]\d+\]|^\s*[\]\[{}])"};
  Pattern firstItemStart{R"(\s*\[?\s*")"};
  Pattern arrayOpen{R"(\s*\[)"};
  Pattern stringOpen{R"(\s*")"};
  Pattern arrayClose{R"(\s*\])"};
  Pattern separator{R"(\s*,)"};
  Pattern sentenceEnd{R"([.!?]\s+)"};
  Pattern lastWord{R"((.*\S)(\s+\S*)$)", Pattern::DotAll};
  Pattern cutOffWord{QString::fromUtf8(R"((?<![A-Za-z'’])[A-Za-z]{3,}$)")};
  Pattern looseFieldKind{R"re("field_kind"\s*:\s*"([^"]*)")re"};
  Pattern looseReplyingTo{R"re("replying_to"\s*:\s*"((?:[^"\\]|\\.)*)")re"};
  Pattern looseSuggestions{R"("suggestions"\s*:\s*\[)"};
  Pattern looseContextUsed{R"("context_used"\s*:\s*\[([^\]]*)\])"};
  Pattern quotedItem{R"re("([^"]+)")re"};
};

const Patterns& patterns() {
  static const Patterns p;
  return p;
}

// A JSON value as text the way the platform's number and string values
// describe themselves: true is "1", zero and false are empty.
QString valueText(const QJsonValue& v) {
  switch (v.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
      return {};
    case QJsonValue::String:
      return v.toString();
    case QJsonValue::Bool:
      return v.toBool() ? QStringLiteral("1") : QString();
    case QJsonValue::Double: {
      const double d = v.toDouble();
      if (d == 0) return {};
      if (std::trunc(d) == d && std::fabs(d) < 9007199254740992.0) return QString::number(qint64(d));
      return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Array:
      return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
      return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
  }
  return {};
}

// The code unit written by the four hex digits at `at`, or -1.
int hexUnit(QStringView text, qsizetype at) {
  if (at + 4 > text.size()) return -1;
  int unit = 0;
  for (qsizetype k = at; k < at + 4; ++k) {
    const char16_t c = text[k].unicode();
    const int digit = c >= u'0' && c <= u'9'   ? c - u'0'
                      : c >= u'a' && c <= u'f' ? c - u'a' + 10
                      : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                               : -1;
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// Qt's parser drops a U+FEFF that opens a string value; as an escape it is
// kept. Outside strings both forms are rejected alike.
QByteArray utf8ForParser(QStringView text) {
  QString s = text.toString();
  s.replace(QChar(0xFEFF), QStringLiteral("\\ufeff"));
  return s.toUtf8();
}

// Qt's JSON parser accepts what strict JSON (the platform's parser) rejects:
// unknown escapes, raw control characters in strings, numbers such as ".5"
// or "1.", and \u escapes of a lone surrogate half. This scan rejects those
// before Qt parses the text.
bool strictLexically(QStringView text) {
  static const Text::Pattern number(R"(-?(?:0|[1-9][0-9]*)(?:\.[0-9]+)?(?:[eE][+-]?[0-9]+)?)");
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u'"') {
      for (++i;; ++i) {
        if (i >= text.size()) return true;  // unterminated: the parser rejects it
        const char16_t u = text[i].unicode();
        if (u == u'"') break;
        if (u < 0x20) return false;
        if (u != u'\\') continue;
        const char16_t e = i + 1 < text.size() ? text[i + 1].unicode() : 0;
        if (e == u'u') {
          const int unit = hexUnit(text, i + 2);
          if (unit < 0 || QChar::isLowSurrogate(char32_t(unit))) return false;
          i += 5;
          if (QChar::isHighSurrogate(char32_t(unit))) {
            if (i + 2 >= text.size() || text[i + 1] != u'\\' || text[i + 2] != u'u') return false;
            const int low = hexUnit(text, i + 3);
            if (low < 0 || !QChar::isLowSurrogate(char32_t(low))) return false;
            i += 6;
          }
        } else if (e != 0 && QStringView(u"\"\\/bfnrt").contains(QChar(e))) {
          ++i;
        } else {
          return false;
        }
      }
    } else if (c == u'-' || c == u'.' || (c >= u'0' && c <= u'9')) {
      qsizetype end = i;
      while (end < text.size() && QStringView(u"0123456789+-.eE").contains(text[end])) ++end;
      const auto m = number.matchAnchored(text.first(end), i);
      if (!m || m->end != end) return false;
      i = end - 1;
    }
  }
  return true;
}

QStringList stringElements(const QJsonArray& array) {
  QStringList out;
  for (const QJsonValue& v : array)
    if (v.isString()) out.append(v.toString());
  return out;
}

}  // namespace

const QSet<QString>& replyKinds() {
  static const QSet<QString> kinds{QStringLiteral("chat_reply"), QStringLiteral("email_reply"),
                                   QStringLiteral("comment_reply")};
  return kinds;
}

QString escape(const QString& text) {
  QString out;
  out.reserve(text.size() + 8);
  for (QChar c : text) {
    switch (c.unicode()) {
      case '\b': out += u"\\b"; break;
      case '\t': out += u"\\t"; break;
      case '\n': out += u"\\n"; break;
      case '\f': out += u"\\f"; break;
      case '\r': out += u"\\r"; break;
      case '"': out += u"\\\""; break;
      case '\\': out += u"\\\\"; break;
      default:
        if (c.unicode() < 32)
          out += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
        else
          out += c;
    }
  }
  return out;
}

std::optional<QString> decodeString(const QString& literal) {
  auto jsonSpace = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; };
  qsizetype from = 0;
  qsizetype to = literal.size();
  while (from < to && jsonSpace(literal[from])) ++from;
  while (to > from && jsonSpace(literal[to - 1])) --to;
  if (to - from < 2 || literal[from] != u'"' || literal[to - 1] != u'"') return std::nullopt;
  if (!strictLexically(QStringView(literal).mid(from, to - from))) return std::nullopt;
  // Qt reads no top-level fragments: wrap the literal in an array.
  QJsonParseError error{};
  const QJsonDocument doc =
      QJsonDocument::fromJson(utf8ForParser(QString(u'[' + literal.mid(from, to - from) + u']')), &error);
  if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
  const QJsonArray array = doc.array();
  if (array.size() != 1 || !array.at(0).isString()) return std::nullopt;
  return array.at(0).toString();
}

Strings strings(const QString& s, qsizetype from) {
  const Patterns& re = patterns();
  Strings out;
  qsizetype p = from;
  if (p >= 0 && p < s.size())
    if (auto m = re.arrayOpen.matchAnchored(s, p)) p = m->end;
  for (;;) {
    auto open = re.stringOpen.matchAnchored(s, p);
    if (!open) break;
    const qsizetype quote = open->end - 1;
    qsizetype q = quote + 1;
    while (q < s.size()) {
      if (s[q] == u'\\')
        q += 2;
      else if (s[q] == u'"')
        break;
      else
        ++q;
    }
    if (q >= s.size()) return out;
    auto decoded = decodeString(s.mid(quote, q - quote + 1));
    if (!decoded) return out;
    out.items.append(*decoded);
    if (auto sep = re.separator.matchAnchored(s, q + 1)) {
      p = sep->end;
      continue;
    }
    p = q + 1;
    break;
  }
  out.closed = re.arrayClose.matchAnchored(s, p).has_value();
  return out;
}

Strings suggestionStrings(const QString& text) { return strings(suggestionsOpening + text, suggestionsOpening.size()); }

QString growingText(const QString& text) {
  auto m = patterns().firstItemStart.matchAnchored(text, 0);
  if (!m) return {};
  const QString rest = text.mid(m->end);
  QString copy = rest;
  copy.replace(QStringLiteral("\\\\"), QString());
  copy.replace(QStringLiteral("\\\""), QString());
  if (copy.contains(u'"')) return {};
  const qsizetype space = rest.lastIndexOf(u' ');
  if (space <= 0) return {};
  return decodeString(u'"' + rest.first(space) + u'"').value_or(QString());
}

qsizetype overlap(const QString& typed, const QString& suggestion) {
  const QStringView e = QStringView(typed).right(300);
  const qsizetype n = std::min(suggestion.size(), e.size());
  for (qsizetype k = n; k >= 1; --k)
    if (QStringView(suggestion).startsWith(e.right(k))) return k;
  return 0;
}

QString groundedKeepingEcho(const QString& suggestion, const QString& typed, const QString& context) {
  const qsizetype k = overlap(typed, suggestion);
  if (k == 0) return Grounding::cut(suggestion, typed, context);
  const QString r = Grounding::cut(suggestion.mid(k), typed, context);
  if (Text::trimmed(r).isEmpty()) return {};
  return suggestion.first(k) + r;
}

Echo echoSplit(const QString& typed) {
  const Patterns& re = patterns();
  QString kept = typed;
  const qsizetype lf = Text::findLast(kept, lineBreak);
  if (lf >= 0) kept = kept.mid(lf + 1);
  const QList<Text::Match> ends = re.sentenceEnd.allMatches(kept);
  if (!ends.isEmpty()) kept = kept.mid(ends.last().end);
  auto m = re.lastWord.matchAnchored(kept, 0);
  if (!m) return {QString(), kept};
  QStringList parts = m->group(kept, 1).split(u' ');
  if (parts.size() > echoWords) parts = parts.mid(parts.size() - echoWords);
  return {parts.join(u' '), m->group(kept, 2)};
}

QStringList contextUsedLoose(const QString& text) {
  const Patterns& re = patterns();
  auto m = re.looseContextUsed.firstMatch(text);
  if (!m) return {};
  const QString inner = m->group(text, 1);
  QStringList out;
  for (const Text::Match& item : re.quotedItem.allMatches(inner)) out.append(item.group(inner, 1));
  return out;
}

std::optional<Draft> strictDraft(const QString& text) {
  const qsizetype last = Text::findLast(text, u"}");
  if (last < 0) return std::nullopt;
  QJsonParseError error{};
  if (!strictLexically(QStringView(text).first(last + 1))) return std::nullopt;
  const QJsonDocument doc = QJsonDocument::fromJson(utf8ForParser(QStringView(text).first(last + 1)), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  const QJsonObject o = doc.object();
  Draft d;
  if (o.value(u"suggestions").isArray()) {
    QJsonArray items = o.value(u"suggestions").toArray();
    if (items.size() == 1 && items.at(0).isArray()) items = items.at(0).toArray();
    d.suggestions = stringElements(items);
  }
  d.fieldKind = valueText(o.value(u"field_kind"));
  d.replyingTo = valueText(o.value(u"replying_to"));
  if (o.value(u"context_used").isArray()) d.contextUsed = stringElements(o.value(u"context_used").toArray());
  return d;
}

Draft looseDraft(const QString& text) {
  const Patterns& re = patterns();
  Draft d;
  if (auto m = re.looseFieldKind.firstMatch(text)) d.fieldKind = m->group(text, 1);
  if (auto m = re.looseReplyingTo.firstMatch(text)) {
    const QString raw = m->group(text, 1);
    d.replyingTo = decodeString(u'"' + raw + u'"').value_or(raw);
  }
  if (auto m = re.looseSuggestions.firstMatch(text)) d.suggestions = strings(text, m->end).items;
  d.contextUsed = contextUsedLoose(text);
  return d;
}

bool looksFinished(const QString& text) { return patterns().finished.matchesAnywhere(text); }
bool isJunk(const QString& text) { return patterns().junk.matchesAnywhere(text); }
bool endsInCutWord(const QString& text) { return patterns().cutOffWord.matchesAnywhere(text); }

}  // namespace quen::ReplyText
