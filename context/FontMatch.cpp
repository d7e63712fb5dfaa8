#include "context/FontMatch.h"

#include "context/FocusSnapshot.h"
#include "core/TextUnits.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QTextLayout>

#include <cmath>

namespace quen {

size_t qHash(const FontMatch::Key& key, size_t seed) noexcept {
  return qHashMulti(seed, key.element, key.size, key.bold, key.line);
}

FontMatch::FontMatch()
    : FontMatch([](const Element& element, const QString& value, qsizetype caret, int maxCharacters)
                    -> std::optional<std::pair<QString, std::vector<double>>> {
        auto layout = FocusSnapshot::lineLayout(element, value, caret, maxCharacters);
        if (!layout) return std::nullopt;
        return std::make_pair(layout->text, layout->offsets);
      }) {}

FontMatch::FontMatch(Measure measure) : measure_(std::move(measure)) {}

FontMatch& FontMatch::shared() {
  static FontMatch instance;
  return instance;
}

const QStringList& FontMatch::families() {
  static const QStringList list{
      "", "Helvetica Neue", "Helvetica", "Arial", "Verdana", "Tahoma", "Trebuchet MS", "Avenir Next", "Avenir",
      "Gill Sans", "Lato", "Inter", "Roboto", "Open Sans", "Source Sans 3", "Noto Sans",
      "Cantarell", "DejaVu Sans", "Liberation Sans", "Ubuntu",
      "Georgia", "Times New Roman", "Times", "Palatino", "Charter", "Iowan Old Style", "Baskerville",
      "Hoefler Text", "DejaVu Serif", "Liberation Serif", "Noto Serif",
      "Menlo", "SF Mono", "Monaco", "Courier New", "Courier",
      "DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono"};
  return list;
}

QFont FontMatch::systemFont(double size, bool bold) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPointSizeF(size);
  font.setBold(bold);
  return font;
}

std::vector<double> FontMatch::predictedOffsets(const QString& text, const QFont& font, size_t n) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  if (!line.isValid()) {
    layout.endLayout();
    return {};
  }
  line.setLineWidth(1e6);
  layout.endLayout();
  std::vector<double> out;
  qsizetype pos = 0;
  while (out.size() < n && pos < text.size()) {
    ++pos;
    while (pos < text.size() && !isGraphemeBoundary(text, pos)) ++pos;
    out.push_back(line.cursorToX(int(pos)));
  }
  return out;
}

std::optional<double> FontMatch::scale(const std::vector<double>& measured, const std::vector<double>& predicted) {
  if (measured.empty() || measured.size() != predicted.size()) return std::nullopt;
  double mp = 0;
  double pp = 0;
  for (size_t i = 0; i < measured.size(); ++i) {
    mp += measured[i] * predicted[i];
    pp += predicted[i] * predicted[i];
  }
  if (!(pp > 0)) return std::nullopt;
  return mp / pp;
}

std::optional<FontMatch::Best> FontMatch::best(const std::vector<double>& measured,
                                               const std::vector<std::vector<double>>& predicted) {
  if (measured.empty() || !(measured.back() > 0)) return std::nullopt;
  const double last = measured.back();
  std::vector<std::optional<Best>> kept(predicted.size());
  std::optional<double> minimum;
  for (size_t c = 0; c < predicted.size(); ++c) {
    if (predicted[c].size() != measured.size()) continue;
    const auto k = scale(measured, predicted[c]);
    if (!k || !(*k > 0.85 && *k < 1.15)) continue;
    double sum = 0;
    for (size_t i = 0; i < measured.size(); ++i) sum += std::pow(measured[i] - *k * predicted[c][i], 2);
    const double misfit = std::sqrt(sum / double(measured.size())) / last;
    kept[c] = Best{c, *k, misfit};
    if (!minimum || misfit < *minimum) minimum = misfit;
  }
  if (!minimum) return std::nullopt;
  for (const auto& b : kept)
    if (b && b->misfit <= *minimum + 0.0003) return b;
  return std::nullopt;
}

std::optional<double> FontMatch::zoom(qint32 pid) const {
  auto it = zooms_.constFind(pid);
  return it == zooms_.constEnd() ? std::nullopt : std::optional<double>(*it);
}

std::optional<std::pair<QString, std::vector<double>>> FontMatch::measureLine(const Element& element,
                                                                              const QString& value,
                                                                              qsizetype caret) const {
  auto line = measure_ ? measure_(element, value, caret, 40) : std::nullopt;
  // Too short to tell sizes apart, or holding what no font lays out.
  if (!line || line->second.size() < 10 || line->first.contains(QChar(0xFFFC)) || line->first.contains(u'\t'))
    return std::nullopt;
  return line;
}

std::optional<FontMatch::Result> FontMatch::match(const Element& element, qint32 pid, bool bold,
                                                  std::optional<double> caretHeight, const QString& value, double size,
                                                  qsizetype caret) {
  const Key key{element ? element->identity() : 0, size, bold, caretHeight ? int(std::lround(*caretHeight)) : 0};
  if (auto it = matches_.constFind(key); it != matches_.constEnd()) return *it;

  auto fromZoomCache = [&]() -> std::optional<Result> {
    const auto z = zoom(pid);
    if (!z || std::abs(*z - 1) <= 0.02) return std::nullopt;
    return Result{systemFont(size * *z, bold),
                  QString::asprintf("system font at %.1fpt (zoom %.2f, measured earlier in this app)", size * *z, *z)};
  };

  const auto measuredLine = measureLine(element, value, caret);
  if (!measuredLine) return fromZoomCache();
  const QString& text = measuredLine->first;
  const std::vector<double>& measured = measuredLine->second;
  const size_t n = measured.size();

  const auto s = scale(measured, predictedOffsets(text, systemFont(size, bold), n));
  if (!s || *s < 0.25 || *s > 3) return fromZoomCache();
  double zoomFactor = *s;
  const auto s2 = scale(measured, predictedOffsets(text, systemFont(size * *s, bold), n));
  if (s2 && *s2 > 0.85 && *s2 < 1.15) zoomFactor = *s * *s2;
  zooms_.insert(pid, zoomFactor);

  const double target = size * zoomFactor;
  const QStringList installed = QFontDatabase::families();
  std::vector<QFont> fonts;
  std::vector<std::vector<double>> predicted;
  for (const QString& family : families()) {
    QFont font;
    if (family.isEmpty()) {
      font = systemFont(target, bold);
    } else if (installed.contains(family, Qt::CaseInsensitive)) {
      font = QFont(family);
      font.setPointSizeF(target);
      font.setWeight(bold ? QFont::Bold : QFont::Normal);
    } else {
      fonts.push_back(QFont());
      predicted.push_back({});  // no such family here
      continue;
    }
    fonts.push_back(font);
    predicted.push_back(predictedOffsets(text, font, n));
  }

  Result result;
  const auto chosen = best(measured, predicted);
  if (chosen && chosen->misfit <= 0.0025) {
    QFont font = fonts[chosen->index];
    font.setPointSizeF(target * chosen->k);
    const QString family = families()[int(chosen->index)];
    result = Result{font, QString::asprintf("matched %s at %.1fpt (zoom %.2f), %.2f%% misfit",
                                            (family.isEmpty() ? QStringLiteral("system font") : family).toUtf8().constData(),
                                            font.pointSizeF(), zoomFactor, chosen->misfit * 100)};
  } else {
    result = Result{systemFont(target, bold),
                    QString::asprintf("no match, system font at %.1fpt (zoom %.2f)", target, zoomFactor)};
  }
  if (matches_.size() > maxCachedMatches) matches_.clear();
  matches_.insert(key, result);
  return result;
}

std::optional<FontMatch::Result> FontMatch::resized(const Element& element, const QFont& font,
                                                    std::optional<double> caretHeight, const QString& value,
                                                    qsizetype caret) {
  const double size = font.pointSizeF();
  if (!(size > 0)) return std::nullopt;
  const Key key{element ? element->identity() : 0, size, font.bold(), caretHeight ? int(std::lround(*caretHeight)) : 0};
  if (auto it = resizes_.constFind(key); it != resizes_.constEnd()) return *it;
  auto keep = [&](std::optional<Result> r) {
    if (resizes_.size() > maxCachedMatches) resizes_.clear();
    resizes_.insert(key, r);
    return r;
  };

  const auto measuredLine = measureLine(element, value, caret);
  if (!measuredLine) return std::nullopt;  // not kept: the next line may measure
  const QString& text = measuredLine->first;
  const std::vector<double>& measured = measuredLine->second;
  const size_t n = measured.size();
  std::optional<double> k = scale(measured, predictedOffsets(text, font, n));
  if (!k || *k < 0.6 || *k > 1.7 || std::abs(*k - 1) <= 0.04) return keep(std::nullopt);
  QFont out = font;
  out.setPointSizeF(size * *k);
  // Hinting makes advances grow in steps: once more at the new size.
  const std::vector<double> predicted = predictedOffsets(text, out, n);
  if (const auto k2 = scale(measured, predicted); k2 && *k2 > 0.9 && *k2 < 1.1) {
    *k *= *k2;
    out.setPointSizeF(size * *k);
  }
  const std::optional<Best> fit = best(measured, {predictedOffsets(text, out, n)});
  if (!fit || fit->misfit > 0.01) return keep(std::nullopt);
  return keep(Result{out, QString::asprintf("app, %.1fpt drawn at %.1fpt (measured line)", size, out.pointSizeF())});
}

}  // namespace quen
