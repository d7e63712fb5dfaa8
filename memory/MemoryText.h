#pragma once
// Text helpers the memories share. A character is a grapheme cluster, white
// space is Unicode White_Space (line breaks included). Any thread.

#include <QSet>
#include <QString>
#include <QStringList>

namespace quen::memory {

// Split at white space, empty pieces dropped.
QStringList whitespaceWords(const QString& text);
// whitespaceWords joined with single spaces (so trimmed too).
QString collapse(const QString& text);
// The lower-cased text split at every character that is neither a letter
// nor a number, empty pieces dropped, in order.
QStringList letterDigitWords(const QString& text);
QSet<QString> wordSet(const QString& text);
// Whether a character of `text` is a number (Unicode category N).
bool hasNumber(const QString& text);

}  // namespace quen::memory

namespace quen::memory {
// White space and line breaks removed from both ends.
QString trimmed(const QString& text);
}  // namespace quen::memory
