#pragma once
// Every text a language model is given for one suggestion request, and the
// application-side cleaning of what comes back. Pure functions: no state, no
// input or output, nothing fails; any thread.
//
// Lengths and caps here are characters (grapheme clusters); taking the first
// N characters never splits one. To "collapse" a text is to split it at every
// whitespace character, drop the empty pieces and join the rest with one
// space.

#include "prompt/CompleteMode.h"
#include "prompt/PromptContext.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>

namespace quen::PromptBuilder {

// --- Instructions and the tagged prompt ------------------------------------

// The fixed system instructions of the mode, with one line made from the
// user's voice note (pass an empty note when the voice setting is off).
QString instructions(CompleteMode mode, const QString& voiceNote);

// The tagged context blocks, one element per prompt line (the page text and
// user writing elements may hold line feeds). The shared prefix of a request
// is these joined by "\n" plus one more "\n"; it always begins prompt().
QStringList sections(const PromptContext& context);

// The whole user turn. `before` (the text before the caret) is used in
// complete mode only.
QString prompt(CompleteMode mode, const QString& before, const PromptContext& context);

// --- Shaping outside text ----------------------------------------------------

// Collapses white space (per line when keepLines, dropping empty lines) and
// masks e-mail addresses as "[email]" and long digit runs as "[number]".
QString redact(const QString& text, bool keepLines);

// At most `limit` characters: the head and the tail joined by " … ".
QString shorten(const QString& text, int limit);

// The connected facts under a 2,500-character budget: 16 lines at most,
// short lines whole, long lines cut evenly with "…".
QString clipConnected(const QString& text);

// The prompt's own tags in `text` with their angle brackets changed to
// single guillemets, so outside text can never open or close a block.
QString neutralizeTags(const QString& text);

// --- Dates and connected facts -----------------------------------------------

// "Sat 26 Dec 2026, 09:05 (Europe/London). Next days: Sun 27 Dec, ..." in the
// "en_GB" locale.
QString nowText(const QDateTime& date, const QTimeZone& timeZone);

// What a suggestion may say to show it used a fact (`fact` in lower case):
// title words, the other person, the weekday, today/tomorrow, time spellings.
QStringList factKeys(const QString& fact);

// Whether `haystack` (lowercased suggestions with a space at each end)
// mentions a key of the fact with `id` in `connected`.
bool factUsed(const QString& id, const QString& connected, const QString& haystack);

// The entries of `ids` that the suggestions really mention, in order.
QStringList checkContextUsed(const QStringList& ids, const QStringList& suggestions, const QString& connected);

// --- Reply cleaning ------------------------------------------------------------

// At most three showable texts from one reply's suggestion strings.
QStringList cleanSuggestions(const QStringList& raw, const QString& before, const QString& after,
                             const QString& pageText, CompleteMode mode);

// One continuation reduced to what follows the caret; empty when rejected.
QString cleanCompletion(const QString& raw, const QString& before);

// Nothing lower-case after a finished sentence; empty when rejected.
QString sentenceEndRule(const QString& before, const QString& text);

// Backticks and straight quotes off both ends (an apostrophe after a letter
// stays at the end).
QString stripQuotes(const QString& text);

// A continuation fitted into the gap before `after`; empty when rejected.
QString fitGap(const QString& text, const QString& after);

// Whether 70 % or more of the candidate's words are one run of `source`.
bool mostlyCopied(const QString& candidate, const QString& source);
// Whether the candidate shares six consecutive words with `source`.
bool sharesSixWords(const QString& candidate, const QString& source);

// Cuts stock filler phrases (keeping whole sentences before the first);
// empty when rejected.
QString cutFiller(const QString& text, const QString& before);

// The text up to where it starts going round in a loop: a run of words said
// again at once (compared as plain words), cut before the second saying.
// The repeat must be at least three words long (a run of one or two words
// counts once it has come round to three words or more), or at least as long
// as the run and reaching the end of the text (a text still being written
// that has begun its second round). Trailing spaces and commas go with it.
QString cutRepetition(const QString& text);

// --- Overlap with the typed text -----------------------------------------------

// The part of a continuation that follows the typed text; nothing means
// reject the suggestion.
std::optional<QString> mergeWithTyped(const QString& text, const QString& before);

// The continuation after a word-by-word echo of the typed text's last line
// (one changed word tolerated); nothing when there is no echo.
std::optional<QString> stripEcho(const QString& text, const QString& before);

// --- Saved phrases ---------------------------------------------------------------

// Complete mode: drops suggestions carrying a saved value the user is not
// heading for (or a garbled copy of one) and puts the rest of a value the
// user has begun typing first. At most three come back, unless there are no
// phrases.
QStringList applyPhrases(const QStringList& suggestions, const QString& before, const QList<PromptPhrase>& phrases);

QSet<PromptPhrase> relevantPhrases(const QList<PromptPhrase>& phrases, const QString& before);
std::optional<PromptPhrase> bestPhraseMatch(const QString& suggestion, const QList<PromptPhrase>& phrases);
int overlapLength(const QString& before, const QString& value);
QStringList lastWords(const QString& before);
QSet<QString> phraseKeywords(const QString& name, const QString& value);
// Characters in, so a grapheme cluster counts as one.
int longestCommonRun(const QStringList& a, const QStringList& b);

}  // namespace quen::PromptBuilder
