#include "memory/MemoryText.h"

#include "prompt/Characters.h"

#include <unicode/uchar.h>

namespace quen::memory {

namespace detail = PromptBuilder::detail;

bool isLetter(const QString& c) { return (U_GET_GC_MASK(detail::firstScalar(c)) & U_GC_L_MASK) != 0; }
bool isNumber(const QString& c) { return (U_GET_GC_MASK(detail::firstScalar(c)) & U_GC_N_MASK) != 0; }

bool hasNumber(const QString& text) {
  for (const QString& c : detail::characters(text))
    if (isNumber(c)) return true;
  return false;
}

QStringList whitespaceWords(const QString& text) { return detail::whitespaceWords(text); }

QString collapse(const QString& text) { return detail::collapse(text); }

QStringList letterDigitWords(const QString& text) {
  QStringList words;
  QString word;
  for (const QString& c : detail::characters(text.toLower())) {
    if (isLetter(c) || isNumber(c)) {
      word += c;
    } else if (!word.isEmpty()) {
      words << word;
      word.clear();
    }
  }
  if (!word.isEmpty()) words << word;
  return words;
}

QSet<QString> wordSet(const QString& text) {
  const QStringList words = letterDigitWords(text);
  return QSet<QString>(words.begin(), words.end());
}

}  // namespace quen::memory

namespace quen::memory {

QString trimmed(const QString& text) {
  const QStringList characters = PromptBuilder::detail::characters(text);
  qsizetype first = 0, last = characters.size();
  while (first < last && PromptBuilder::detail::isWhitespace(characters[first])) ++first;
  while (last > first && PromptBuilder::detail::isWhitespace(characters[last - 1])) --last;
  return characters.mid(first, last - first).join(QString());
}

}  // namespace quen::memory
