#pragma once
// What the onboarding's steps share with the rest of the system: the model
// the model step proposes and its texts, the one-time choice of that model,
// and the context step's name, kept as the leading sentence
// "My name is <name>." of the store's About me. Main thread only.

#include "engines/LocalModel.h"

#include <QString>

namespace quen {

class AppStore;

// The store's model when the local engine is chosen and that model is on
// this computer; else the first installed catalogue entry; else the default.
const LocalModel& proposedModel(const AppStore& store);

struct StepHeading {
  QString title;
  QString subtitle;
};
StepHeading modelStepHeading(const LocalModel& model, bool engineIsLocal);
// "By Google, faster and smarter. A one-time 4.9 GB download."
QString modelChoiceDetail(const LocalModel& model);
// The first time after a reset ("onboardingPickedModel" unset): the proposed
// model, with the local engine. Later calls change nothing.
void pickModelOnce(AppStore& store);

// The name in a leading "My name is <name>." sentence of About me (that
// sentence ends at the first full stop followed by white space, or at the
// text's end); empty when About me does not start so.
QString nameFromAboutMe(const QString& aboutMe);
// The name field's first value: the account's full name on a first visit
// with an empty About me, else the name in About me.
QString initialName(const QString& aboutMe);
// Rewrites only the leading "My name is ..." sentence of About me with
// `name` (drops it for an empty name), keeping the rest as written; About
// me in the user's own words is never touched. Sets
// "onboardingNamePrefilled".
void saveName(const QString& name, AppStore& store);
// The About me that `saveName` would leave; exposed for tests.
QString aboutMeWithName(const QString& aboutMe, const QString& name);

// The account's full name (the first field of its GECOS entry).
QString fullUserName();

}  // namespace quen
