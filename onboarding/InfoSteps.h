#pragma once
// The steps that only tell and move on: welcome, privacy, done (with the
// tips and the makers' note) and promise. Main thread only.

#include "onboarding/StepHost.h"

namespace quen {

QWidget* makeWelcomeStep(const StepContext& context, QWidget* parent);
QWidget* makePrivacyStep(const StepContext& context, QWidget* parent);
QWidget* makeDoneStep(const StepContext& context, QWidget* parent);
QWidget* makePromiseStep(const StepContext& context, QWidget* parent);

// Where Quenbrook is once set up: in the tray when the desktop shows one;
// either way, starting Quenbrook again opens its Settings.
QString doneStepSubtitle(bool trayShown);

// One tip row: key combinations ("or" between them), then what they do.
QWidget* makeTip(const QList<QStringList>& keys, const QString& text, QWidget* parent = nullptr);

}  // namespace quen
