#include "onboarding/StepActions.h"

#include "records/UserDefaults.h"
#include "suggest/AppStore.h"

#include <pwd.h>
#include <unistd.h>

namespace quen {
namespace {

const QString namePrefix = QStringLiteral("My name is ");

// Where the leading sentence ends (just past its full stop), or -1.
// Whether the full stop at `dot` closes a title or an initial inside a name
// ("Dr. Smith", "J. R. R. Tolkien") rather than the sentence.
bool dottedNamePart(const QString& text, qsizetype dot) {
  qsizetype start = dot;
  while (start > 0 && text[start - 1].isLetter()) --start;
  const QString word = text.mid(start, dot - start);
  if (word.isEmpty() || (start > 0 && !text[start - 1].isSpace() && text[start - 1] != u'.')) return false;
  if (word.size() == 1) return word[0].isUpper();
  static const QStringList titles = {"Dr",  "Mr",  "Mrs", "Ms",  "Mx",   "Prof", "Rev",  "Fr",  "St",
                                     "Sr",  "Capt", "Col", "Gen", "Lt",  "Sgt", "Hon",  "Mme", "Mlle"};
  // "Sr" is Sister before a name; after one it ends the sentence like any word.
  if (word == QLatin1String("Sr")) return start == namePrefix.size();
  return titles.contains(word);
}

qsizetype sentenceEnd(const QString& text) {
  for (qsizetype i = namePrefix.size(); i < text.size(); ++i)
    if (text[i] == u'.' && (i + 1 == text.size() || text[i + 1].isSpace())) {
      if (i + 1 < text.size() && dottedNamePart(text, i)) continue;
      // A run of full stops ends the sentence at its last one.
      qsizetype j = i;
      while (j + 1 < text.size() && text[j + 1] == u'.') ++j;
      return j + 1;
    }
  return -1;
}

}  // namespace

const LocalModel& proposedModel(const AppStore& store) {
  const LocalModel& chosen = find(store.localModelID());
  if (store.typingEngine() == TypingEngine::local && isInstalled(chosen)) return chosen;
  for (const LocalModel& m : catalog())
    if (isInstalled(m)) return m;
  return defaultModel();
}

StepHeading modelStepHeading(const LocalModel& model, bool engineIsLocal) {
  StepHeading h{QStringLiteral("Choose your AI model"), {}};
  if (engineIsLocal && isInstalled(model))
    h.subtitle = model.name + QStringLiteral(" is ready. It runs on your computer, so what you type is never sent anywhere.");
  else
    h.subtitle = QStringLiteral(
        "It runs on your computer, so what you type is never sent anywhere. You can change it later in Settings.");
  return h;
}

QString modelChoiceDetail(const LocalModel& model) {
  QString line = QStringLiteral("By ") + model.maker + (model.recommended ? QStringLiteral(", faster and smarter.") : QStringLiteral("."));
  if (isInstalled(model))
    line += QStringLiteral(" Already on this computer.");
  else
    line += QStringLiteral(" A one-time ") + QString::asprintf("%.1f", model.downloadGB) + QStringLiteral(" GB download.");
  return line;
}

void pickModelOnce(AppStore& store) {
  if (readBoolDefault(QStringLiteral("onboardingPickedModel"))) return;
  writeBoolDefault(QStringLiteral("onboardingPickedModel"), true);
  const LocalModel model = proposedModel(store);
  store.setLocalModelID(model.id);
  store.setTypingEngine(TypingEngine::local);
}

QString nameFromAboutMe(const QString& aboutMe) {
  const QString text = aboutMe.trimmed();
  if (!text.startsWith(namePrefix)) return {};
  const qsizetype end = sentenceEnd(text);
  QString name = text.mid(namePrefix.size(), end < 0 ? -1 : end - namePrefix.size());
  while (name.startsWith(u'.')) name.remove(0, 1);
  while (name.endsWith(u'.')) name.chop(1);
  return name;
}

QString initialName(const QString& aboutMe) {
  const QString text = aboutMe.trimmed();
  if (text.isEmpty() && !readBoolDefault(QStringLiteral("onboardingNamePrefilled"))) return fullUserName().trimmed();
  return nameFromAboutMe(text);
}

QString aboutMeWithName(const QString& aboutMe, const QString& name) {
  const QString current = aboutMe.trimmed();
  if (!current.isEmpty() && !current.startsWith(namePrefix)) return current;
  const QString trimmedName = name.trimmed();
  // A name that ends in its own full stop ("Smith Jr.") takes no second one.
  const QString sentence = trimmedName.isEmpty()       ? QString()
                           : trimmedName.endsWith(u'.') ? namePrefix + trimmedName
                                                        : namePrefix + trimmedName + u'.';
  // What follows the sentence, with the white space that parts them.
  QString rest;
  if (!current.isEmpty()) {
    const qsizetype end = sentenceEnd(current);
    if (end >= 0) rest = current.mid(end);
  }
  if (sentence.isEmpty()) return rest.trimmed();
  return sentence + rest;
}

void saveName(const QString& name, AppStore& store) {
  writeBoolDefault(QStringLiteral("onboardingNamePrefilled"), true);
  const QString current = store.aboutMe().trimmed();
  const QString next = aboutMeWithName(current, name);
  if (next == current) return;
  store.setAboutMe(next);
  store.saveSettings();
}

QString fullUserName() {
  const passwd* entry = ::getpwuid(::getuid());
  if (!entry || !entry->pw_gecos) return {};
  return QString::fromLocal8Bit(entry->pw_gecos).section(u',', 0, 0).trimmed();
}

}  // namespace quen
