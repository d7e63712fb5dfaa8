#include "engines/FallbackReplies.h"

#include "core/TextUnits.h"

#include <QChar>
#include <QLocale>
#include <QSet>

#include <array>

namespace quen {
namespace {

struct Stem {
  const char* stem;
  const char* completion;
};

constexpr std::array<Stem, 8> stems{{
    {"thank", "s for this."},
    {"look", "ing forward to it."},
    {"follow", " up shortly."},
    {"appreciat", "e it."},
    {"meet", "ing"},
    {"tomorr", "ow"},
    {"morn", "ing"},
    {"after", "noon"},
}};

QString lower(const QString& text) { return QLocale::system().toLower(text); }

bool containsFolded(const QString& text, const QString& word) { return lower(text).contains(word); }

bool isCasual(const QString& voice) {
  return containsFolded(voice, QStringLiteral("casual")) || containsFolded(voice, QStringLiteral("contraction"));
}

bool endsInLetter(const QString& text) {
  const QList<uint> points = text.toUcs4();
  return !points.isEmpty() && QChar::isLetter(char32_t(points.last()));
}

QString withoutFirst(const QString& text, qsizetype characters) {
  return text.mid(graphemeOffset(text, characters));
}

}  // namespace

QStringList firstThreeDistinct(const QStringList& list) {
  QStringList kept;
  QSet<QString> seen;
  for (const QString& item : list) {
    if (kept.size() == 3) break;
    const QString key = item.toLower();
    if (item.isEmpty() || seen.contains(key)) continue;
    seen.insert(key);
    kept.append(item);
  }
  return kept;
}

QStringList fallbackDrafts(const QString& voice, const QStringList& accepted) {
  QStringList list;
  if (!accepted.isEmpty() && graphemeCount(accepted.first()) <= 179) list.append(accepted.first());
  if (isCasual(voice))
    list << QStringLiteral("Thanks for this \u2014 I'll take a look today.")
         << QStringLiteral("Sounds good, I'll follow up shortly.")
         << QStringLiteral("Got it, appreciate you sending this over.");
  else
    list << QStringLiteral("Thank you for this. I will take a look today.")
         << QStringLiteral("Sounds good. I will follow up shortly.")
         << QStringLiteral("Appreciate you sending this over.");
  return firstThreeDistinct(list);
}

QStringList fallbackContinuations(const QString& prefix, const QString& after, const QString& aboutMe,
                                  const QString& voice) {
  const bool casual = isCasual(voice);
  const QStringList pieces = prefix.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  const QString word = pieces.isEmpty() ? prefix : pieces.last();
  const bool endsInSpace = prefix.endsWith(QLatin1Char(' '));

  if (!endsInSpace && graphemeCount(word) >= 3 && endsInLetter(word)) {
    const QString w = lower(word);
    const qsizetype typed = graphemeCount(w);
    for (const Stem& s : stems) {
      const QString stem = QString::fromLatin1(s.stem);
      if (!w.startsWith(stem) || typed >= stem.size() + 4) continue;
      const QString completion = withoutFirst(QString::fromLatin1(s.completion), typed - stem.size());
      if (!after.isEmpty()) return {completion};
      return {completion,
              completion + (casual ? QStringLiteral(" I'll send a note.") : QStringLiteral(" I will send a note."))};
    }
  }

  if (!after.trimmed().isEmpty())
    return {QStringLiteral("a quick note"), QStringLiteral("the latest draft"), QStringLiteral("this")};

  QStringList templates;
  if (prefix.isEmpty() || endsInSpace) {
    if (casual)
      templates << QStringLiteral("I'll take a look today.") << QStringLiteral("happy to jump on a call this week.")
                << QStringLiteral("let me know if that works.");
    else
      templates << QStringLiteral("I will take a look today.") << QStringLiteral("happy to discuss this week.")
                << QStringLiteral("please let me know if that works.");
  } else {
    templates << (casual ? QStringLiteral(" \u2014 I'll take a look today.")
                         : QStringLiteral(" \u2014 I will take a look today."))
              << (casual ? QStringLiteral(", thanks.") : QStringLiteral(", thank you."))
              << QStringLiteral(" and follow up shortly.");
  }
  if (containsFolded(aboutMe, QStringLiteral("london")))
    templates[0] = (endsInSpace ? QString() : QStringLiteral(" ")) + QStringLiteral("this afternoon, London time.");
  return firstThreeDistinct(templates);
}

QStringList fallbackSuggestions(const QString& prefix, const QString& after, const QString& aboutMe,
                                const QString& voice, const QStringList& accepted, CompleteMode mode) {
  const QString typed = prefix.trimmed();
  if (typed.isEmpty() || mode == CompleteMode::draft) return fallbackDrafts(voice, accepted);

  const qsizetype length = graphemeCount(typed);
  const QString typedLower = lower(typed);
  QStringList matches;
  for (const QString& entry : accepted) {
    if (matches.size() == 3) break;
    if (length < graphemeCount(entry) && lower(entry).startsWith(typedLower)) matches.append(withoutFirst(entry, length));
  }
  if (!matches.isEmpty()) return matches;
  return fallbackContinuations(prefix, after, aboutMe, voice);
}

ModelExchange fallbackRecord(CompleteMode mode, const QString& prefix, const QString& after, const QString& aboutMe,
                             const QString& voice, const QStringList& accepted) {
  QString debug = QStringLiteral("Mode: ") +
                  (mode == CompleteMode::complete ? QStringLiteral("complete") : QStringLiteral("draft"));
  if (!aboutMe.isEmpty()) debug += QStringLiteral("\nAbout me: ") + aboutMe;
  if (!voice.isEmpty()) debug += QStringLiteral("\nHow I write: ") + voice;
  debug += QStringLiteral("\nWriting memory: ") + QString::number(accepted.size()) + QStringLiteral(" samples");
  debug += QStringLiteral("\nText before caret: ") + prefix;
  if (!after.isEmpty()) debug += QStringLiteral("\nText after caret: ") + after;

  ModelExchange record;
  record.instructions = QStringLiteral("On-device fallback: local templates and writing memory. No model call.");
  record.prompt = debug;
  return record;
}

}  // namespace quen
