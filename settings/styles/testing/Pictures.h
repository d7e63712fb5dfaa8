#pragma once
// Pictures of widgets that tests save for a person to look at, in
// <build>/pictures/<name>.png (<name>@<factor>.png under QT_SCALE_FACTOR).

#include <QImage>
#include <QString>

class QWidget;

namespace quen {

// The widget and its children as drawn, on a clear background.
QImage renderWidget(QWidget& widget);
// The same, on a plain backdrop, so translucent parts show.
QImage renderOn(QWidget& widget, const QColor& backdrop);
// Saves the picture and returns its path (empty on failure).
QString savePicture(const QImage& image, const QString& name);

}  // namespace quen
