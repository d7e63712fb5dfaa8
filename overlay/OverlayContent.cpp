#include "overlay/OverlayContent.h"

namespace quen {

OverlayContent OverlayContent::ghost(const QString& text, std::vector<ContextSource> sources) {
  return {Kind::ghost, text, {}, std::move(sources)};
}

OverlayContent OverlayContent::draft(const QString& text, const QString& alternativeLabel,
                                     std::vector<ContextSource> sources) {
  return {Kind::draft, text, alternativeLabel, std::move(sources)};
}

OverlayContent OverlayContent::notice(const QString& text) { return {Kind::notice, text, {}, {}}; }
OverlayContent OverlayContent::hint() { return {Kind::hint, {}, {}, {}}; }
OverlayContent OverlayContent::loading() { return {Kind::loading, {}, {}, {}}; }

QString OverlayContent::alternativeLabelFor(int index, int count) {
  if (count < 2) return {};
  return QStringLiteral("Alt↑↓ %1/%2").arg(index + 1).arg(count);
}

QString OverlayContent::ghostText(const QString& continuation) {
  QString out = continuation;
  out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  out.replace(u'\r', u'\n');
  out.replace(QStringLiteral("\n"), QStringLiteral(" ⏎ "));
  return out;
}

}  // namespace quen
