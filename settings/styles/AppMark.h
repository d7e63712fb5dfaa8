#pragma once
// Quenbrook's mark: a rounded blue square with a caret and a grey "ghost"
// stroke after it. The tray item and the pictures that show it draw it
// here. Main thread only.

#include <QPixmap>
#include <QRectF>

class QPainter;

namespace quen {

void paintAppMark(QPainter& painter, const QRectF& box);
QPixmap appMarkPixmap(int size);

}  // namespace quen
