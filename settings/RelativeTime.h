#pragma once
// The time of a date told relative to now in words, with near days and
// units named ("now", "5 minutes ago", "yesterday", "last week"), through
// ICU's relative date-time formatter. Any thread.

#include <QDateTime>
#include <QString>

namespace quen {

// `then` against `now` in the language of `locale` (an ICU locale name such
// as "en_GB"; empty for the system's). The largest whole unit that fits is
// used: seconds under a minute, then minutes, hours, days under a week,
// weeks under 30 days, months under a year, then years.
QString relativeTimeText(const QDateTime& then, const QDateTime& now, const QString& locale = QString());

}  // namespace quen
