#pragma once
// Applications count text offsets in different units over AT-SPI: GTK and
// Chromium in code points, Qt and LibreOffice in UTF-16 units, Gecko in
// code points of a text that carries an extra U+FEFF after every character
// outside the Basic Multilingual Plane (so an emoji and its padding count
// 2). These helpers convert between the application's unit and UTF-16
// units of the text without padding.

#include <QString>
#include <QStringView>

namespace quen {

enum class OffsetUnit { codePoints, utf16, paddedCodePoints };

// The unit of an application, from the toolkit name and the application
// name it reports (atspi toolkit name and name of the application object).
// The application decides where the toolkit name misleads: LibreOffice
// reports its GTK backend ("gtk") yet counts UTF-16 units.
OffsetUnit offsetUnitFor(QStringView toolkitName, QStringView applicationName);

// The text as the logic sees it: `reported` without Gecko's padding.
QString unpaddedText(const QString& reported, OffsetUnit unit);

// An application's offset into `reported` (the text as it reports it) as
// a UTF-16 offset into `unpaddedText(reported)`, clamped to the text.
qsizetype toolkitToUtf16(QStringView reported, qsizetype offset, OffsetUnit unit);

// A UTF-16 offset into the unpadded text as the application's offset.
qsizetype utf16ToToolkit(QStringView reported, qsizetype utf16, OffsetUnit unit);

}  // namespace quen
