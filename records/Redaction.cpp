#include "records/Redaction.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <stdexcept>
#include <vector>

namespace quen {
namespace {

icu::UnicodeString toIcu(const QString& s) {
  return icu::UnicodeString(reinterpret_cast<const UChar*>(s.utf16()), static_cast<int32_t>(s.size()));
}

QString fromIcu(const icu::UnicodeString& s) {
  return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

bool isTokenCharacter(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' || u == u'-';
}

// Starts for the long-token rule. A match lies inside one maximal run of
// token characters, so runs under 24 characters are skipped. Inside a run
// the rule's conditions on a start s (a word boundary at s, a digit and a
// letter from s on as the lookaheads read them, a word boundary at least 24
// further on) only get harder as s moves right, and the match ends at the
// run's last boundary whatever s is: the run's first boundary decides
// alone. That is the run's first character or else its first change
// between a word character and a hyphen (both ASCII, so "\b" is that change).
std::vector<qsizetype> tokenStarts(QStringView text) {
  std::vector<qsizetype> starts;
  for (qsizetype at = 0; at < text.size();) {
    if (!isTokenCharacter(text[at])) {
      ++at;
      continue;
    }
    qsizetype end = at + 1;
    while (end < text.size() && isTokenCharacter(text[end])) ++end;
    if (end - at >= 24) {
      starts.push_back(at);
      for (qsizetype i = at + 1; i < end; ++i)
        if ((text[i] == u'-') != (text[i - 1] == u'-')) {
          starts.push_back(i);
          break;
        }
    }
    at = end;
  }
  return starts;
}

}  // namespace

struct Redaction::Compiled {
  std::unique_ptr<icu::RegexPattern> pattern;
  icu::UnicodeString replacement;
};

Redaction::Redaction(const QString& pattern, QString replacement, bool caseInsensitive, Starts starts)
    : pattern_(pattern), replacement_(std::move(replacement)), starts_(starts), compiled_(std::make_unique<Compiled>()) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError;
  compiled_->pattern.reset(
      icu::RegexPattern::compile(toIcu(pattern_), caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, parseError, status));
  if (U_FAILURE(status) || !compiled_->pattern)
    throw std::logic_error("Redaction pattern does not compile: " + pattern_.toStdString());
  compiled_->replacement = toIcu(replacement_);
}

Redaction::~Redaction() = default;
Redaction::Redaction(Redaction&&) noexcept = default;

QString Redaction::apply(const QString& text) const {
  if (text.isEmpty()) return text;
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString input = toIcu(text);
  std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(input, status));
  if (starts_) {
    // lookingAt(start) keeps the whole text as the region, so "\b" and
    // lookbehinds see what comes before the start.
    QString out;
    qsizetype copied = 0;
    bool matched = false;
    for (const qsizetype start : starts_(text)) {
      if (start < copied) continue;
      if (!matcher->lookingAt(start, status)) {
        if (U_FAILURE(status)) return QStringLiteral("[redacted]");
        continue;
      }
      const qsizetype end = matcher->end(status);
      out += QStringView(text).mid(copied, start - copied);
      out += replacement_;
      copied = end;
      matched = true;
    }
    if (U_FAILURE(status)) return QStringLiteral("[redacted]");
    if (!matched) return text;
    out += QStringView(text).mid(copied);
    return out;
  }
  // Not replaceAll: it stops quietly at a match error and copies the rest of
  // the text as it is. A rule that cannot run (ICU's backtracking stack runs
  // out on a word of a few hundred thousand characters) must not let the
  // text through.
  icu::UnicodeString out;
  while (U_SUCCESS(status) && matcher->find(status)) matcher->appendReplacement(out, compiled_->replacement, status);
  if (U_FAILURE(status)) return QStringLiteral("[redacted]");
  matcher->appendTail(out);
  return fromIcu(out);
}

const std::vector<Redaction>& redactions() {
  static const std::vector<Redaction> rules = [] {
    std::vector<Redaction> r;
    r.emplace_back(QStringLiteral("(?i)([?&#](?:[a-z_]*token|key|api_key|secret|code|password|pass|auth|sig|"
                                  "signature|session)=)[^&\\s#\"']+"),
                   QStringLiteral("$1[redacted]"));
    r.emplace_back(QStringLiteral("(?i)\\b(?:bearer|basic)\\s+[A-Za-z0-9._~+/=-]{12,}"), QStringLiteral("[redacted]"));
    r.emplace_back(
        QStringLiteral("\\b(?=[A-Za-z0-9_\\-]*\\d)(?=[A-Za-z0-9_\\-]*[A-Za-z])[A-Za-z0-9_\\-]{24,}\\b"),
        QStringLiteral("[redacted]"), false, tokenStarts);
    return r;
  }();
  return rules;
}

QString redact(const QString& text) {
  QString out = text;
  for (const Redaction& rule : redactions()) out = rule.apply(out);
  return out;
}

}  // namespace quen
