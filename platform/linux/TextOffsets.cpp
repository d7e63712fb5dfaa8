#include "platform/linux/TextOffsets.h"

#include "core/TextUnits.h"

namespace quen {

namespace {

// Whether the unit at `i` is the padding Gecko puts after a surrogate pair.
bool isPadding(QStringView text, qsizetype i) {
  return text[i] == QChar(0xFEFF) && i >= 2 && text[i - 1].isLowSurrogate() && text[i - 2].isHighSurrogate();
}

// UTF-16 length of the code point starting at `i`.
qsizetype codePointLength(QStringView text, qsizetype i) {
  return text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
}

}  // namespace

OffsetUnit offsetUnitFor(QStringView toolkitName, QStringView applicationName) {
  const QString app = applicationName.toString().toLower();
  if (app == u"soffice" || app.startsWith(u"libreoffice")) return OffsetUnit::utf16;
  const QString name = toolkitName.toString().toLower();
  if (name == u"qt" || name.startsWith(u"libreoffice") || name == u"vcl") return OffsetUnit::utf16;
  if (name == u"gecko") return OffsetUnit::paddedCodePoints;
  return OffsetUnit::codePoints;
}

QString unpaddedText(const QString& reported, OffsetUnit unit) {
  if (unit != OffsetUnit::paddedCodePoints) return reported;
  QString out;
  out.reserve(reported.size());
  for (qsizetype i = 0; i < reported.size(); ++i) {
    if (!isPadding(reported, i)) out.append(reported[i]);
  }
  return out;
}

qsizetype toolkitToUtf16(QStringView reported, qsizetype offset, OffsetUnit unit) {
  if (offset <= 0) return 0;
  switch (unit) {
    case OffsetUnit::codePoints:
      return codePointsToUtf16(reported, offset);
    case OffsetUnit::utf16:
      return clampUtf16Offset(reported, offset);
    case OffsetUnit::paddedCodePoints: {
      // Each code point adds its UTF-16 length; the padding adds nothing,
      // as its surrogate pair already counted 2.
      qsizetype out = 0;
      qsizetype seen = 0;
      for (qsizetype i = 0; i < reported.size() && seen < offset; ++seen) {
        const qsizetype n = codePointLength(reported, i);
        if (!isPadding(reported, i)) out += n;
        i += n;
      }
      return out;
    }
  }
  return 0;
}

qsizetype utf16ToToolkit(QStringView reported, qsizetype utf16, OffsetUnit unit) {
  if (utf16 <= 0) return 0;
  switch (unit) {
    case OffsetUnit::codePoints:
      return utf16ToCodePoints(reported, utf16);
    case OffsetUnit::utf16:
      return clampUtf16Offset(reported, utf16);
    case OffsetUnit::paddedCodePoints: {
      qsizetype units = 0;
      qsizetype points = 0;
      qsizetype i = 0;
      while (i < reported.size()) {
        const qsizetype n = codePointLength(reported, i);
        // An offset just after a surrogate pair lies after its padding too.
        const bool padding = isPadding(reported, i);
        if (!padding && units + n > utf16) break;
        if (!padding) units += n;
        i += n;
        ++points;
      }
      return points;
    }
  }
  return 0;
}

}  // namespace quen
