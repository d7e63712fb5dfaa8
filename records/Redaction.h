#pragma once
// Secret redaction: credentials in URL parameters, authorization values and
// long token-like words become "[redacted]" before text from other
// applications is written to disk or kept.
//
// Patterns use ICU's regular expressions (Unicode \b and \d). Compiled once;
// any thread.

#include <QString>
#include <QStringView>

#include <memory>
#include <vector>

namespace quen {

// One rule: every match of `pattern` becomes `replacement`, where "$1" stands
// for capture group 1.
class Redaction {
 public:
  // Where matches can begin, ascending: at least every start of a match the
  // search from each position finds. A rule with starts tries each of them
  // once, anchored, so it never scans a long run again from every position
  // inside it; its replacement is taken literally.
  using Starts = std::vector<qsizetype> (*)(QStringView text);

  // `caseInsensitive` adds the option on top of any inline (?i).
  Redaction(const QString& pattern, QString replacement, bool caseInsensitive = false, Starts starts = nullptr);
  ~Redaction();
  Redaction(Redaction&&) noexcept;

  // A text the rule cannot be run over comes back as "[redacted]".
  QString apply(const QString& text) const;
  const QString& pattern() const { return pattern_; }
  const QString& replacement() const { return replacement_; }

 private:
  struct Compiled;
  QString pattern_;
  QString replacement_;
  Starts starts_;
  std::unique_ptr<Compiled> compiled_;
};

// The three rules, in the order they run.
const std::vector<Redaction>& redactions();

// Runs every rule of `redactions()` in order, each over the result of the one
// before.
QString redact(const QString& text);

}  // namespace quen
