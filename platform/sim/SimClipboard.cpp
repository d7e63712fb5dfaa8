#include "platform/sim/SimClipboard.h"

namespace quen {

void SimClipboard::copy(Contents contents) {
  contents_ = std::move(contents);
  ++count_;
}

QStringList SimClipboard::types() {
  ++reads_;
  QStringList out;
  if (contents_.text) out << QStringLiteral("text/plain;charset=utf-8");
  out << contents_.extra.keys();
  return out;
}

QByteArray SimClipboard::data(const QString& type) {
  ++reads_;
  return contents_.extra.value(type);
}

std::optional<QString> SimClipboard::plainText() {
  ++reads_;
  return contents_.text;
}

}  // namespace quen
