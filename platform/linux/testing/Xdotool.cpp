#include "platform/linux/testing/Xdotool.h"

#include <QProcess>

namespace quen {

QString runCommand(const QStringList& argv) {
  QProcess p;
  p.start(argv.front(), argv.mid(1));
  if (!p.waitForFinished(10000)) return {};
  return QString::fromUtf8(p.readAllStandardOutput());
}

QList<QRect> visibleWindowsOf(qint64 pid) {
  QList<QRect> out;
  const QStringList ids = runCommand({"xdotool", "search", "--onlyvisible", "--pid", QString::number(pid), "."})
                              .split(u'\n', Qt::SkipEmptyParts);
  for (const QString& id : ids) {
    QRect r;
    for (const QString& line : runCommand({"xdotool", "getwindowgeometry", "--shell", id}).split(u'\n')) {
      const QString value = line.section(u'=', 1);
      if (line.startsWith("X=")) r.moveLeft(value.toInt());
      if (line.startsWith("Y=")) r.moveTop(value.toInt());
      if (line.startsWith("WIDTH=")) r.setWidth(value.toInt());
      if (line.startsWith("HEIGHT=")) r.setHeight(value.toInt());
    }
    if (!r.isEmpty()) out << r;
  }
  return out;
}

}  // namespace quen
