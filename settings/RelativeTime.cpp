#include "settings/RelativeTime.h"

#include <QLocale>

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <cstdlib>

namespace quen {

QString relativeTimeText(const QDateTime& then, const QDateTime& now, const QString& locale) {
  const qint64 seconds = then.secsTo(now);  // positive in the past
  const qint64 span = std::llabs(seconds);
  URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
  qint64 count = span;
  if (span >= 365 * 86400) {
    unit = UDAT_REL_UNIT_YEAR;
    count = span / (365 * 86400);
  } else if (span >= 30 * 86400) {
    unit = UDAT_REL_UNIT_MONTH;
    count = span / (30 * 86400);
  } else if (span >= 7 * 86400) {
    unit = UDAT_REL_UNIT_WEEK;
    count = span / (7 * 86400);
  } else if (span >= 86400) {
    unit = UDAT_REL_UNIT_DAY;
    count = span / 86400;
  } else if (span >= 3600) {
    unit = UDAT_REL_UNIT_HOUR;
    count = span / 3600;
  } else if (span >= 60) {
    unit = UDAT_REL_UNIT_MINUTE;
    count = span / 60;
  }
  const double offset = seconds > 0 ? -double(count) : double(count);

  QString name = locale;
  if (name.isEmpty()) {
    // The plain C locale has no words of its own: English stands in.
    const QLocale system = QLocale::system();
    name = system.language() == QLocale::C ? QStringLiteral("en_US") : system.name();
  }
  const icu::Locale where(name.toUtf8().constData());
  UErrorCode status = U_ZERO_ERROR;
  icu::RelativeDateTimeFormatter formatter(where, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
  icu::UnicodeString text;
  if (U_SUCCESS(status)) formatter.format(offset, unit, text, status);
  if (U_FAILURE(status)) return {};
  return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

}  // namespace quen
