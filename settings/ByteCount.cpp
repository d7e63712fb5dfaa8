#include "settings/ByteCount.h"

#include <array>
#include <cmath>

namespace quen {

QString byteCountText(qint64 bytes) {
  if (bytes < 0) bytes = 0;
  if (bytes < 1024) return QString::number(bytes) + (bytes == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
  struct Unit {
    const char* name;
    int decimals;
  };
  static constexpr std::array<Unit, 5> units{{{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}}};
  double value = double(bytes) / 1024;
  std::size_t i = 0;
  // Move up a unit when the value would round to 1024 of this one.
  while (i + 1 < units.size()) {
    const double scale = std::pow(10.0, units[i].decimals);
    if (std::round(value * scale) / scale < 1024) break;
    value /= 1024;
    ++i;
  }
  QString number = QString::number(value, 'f', units[i].decimals);
  if (number.contains(QLatin1Char('.'))) {
    while (number.endsWith(QLatin1Char('0'))) number.chop(1);
    if (number.endsWith(QLatin1Char('.'))) number.chop(1);
  }
  return number + QLatin1Char(' ') + QLatin1String(units[i].name);
}

}  // namespace quen
