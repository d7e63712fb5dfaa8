#pragma once
// Suggestions made without a model: from the user's own accepted texts, a few
// common word stems, or stock sentences and reply drafts phrased after the
// user's voice note. Pure functions, any thread. The lists are shown as they
// are (not cleaned); a stem completion may be an empty string.

#include "prompt/CompleteMode.h"
#include "records/RequestLog.h"

#include <QString>
#include <QStringList>

namespace quen {

// `voice` is the voice note when the voice setting is on, else empty;
// `accepted` the writing memory.
QStringList fallbackSuggestions(const QString& prefix, const QString& after, const QString& aboutMe,
                                const QString& voice, const QStringList& accepted, CompleteMode mode);

QStringList fallbackDrafts(const QString& voice, const QStringList& accepted);
QStringList fallbackContinuations(const QString& prefix, const QString& after, const QString& aboutMe,
                                  const QString& voice);
// The first three non-empty elements whose lower-cased forms are new.
QStringList firstThreeDistinct(const QStringList& list);

// What the request log shows for a fallback answer in place of a model
// exchange.
ModelExchange fallbackRecord(CompleteMode mode, const QString& prefix, const QString& after, const QString& aboutMe,
                             const QString& voice, const QStringList& accepted);

}  // namespace quen
