#pragma once
// Finds the font a field really draws with when the application reports
// only a rough one: the measured right edges of the characters left of the
// caret are compared with candidate fonts laid out by Qt, and each
// application's zoom factor is learnt on the way. Needs a QGuiApplication.
// Main thread only.

#include "platform/Accessibility.h"

#include <QFont>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace quen {

class FontMatch {
 public:
  struct Key {
    quint64 element = 0;  // the element's identity
    double size = 0;      // the reported point size
    bool bold = false;
    int line = 0;  // caret height rounded half away from zero, 0 without one
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct Result {
    QFont font;
    QString description;
  };
  // Measured characters and right edges of the caret's line; defaults to
  // `FocusSnapshot::lineLayout`.
  using Measure = std::function<std::optional<std::pair<QString, std::vector<double>>>(
      const Element& element, const QString& value, qsizetype caret, int maxCharacters)>;

  static constexpr int maxCachedMatches = 64;

  FontMatch();
  explicit FontMatch(Measure measure);

  // The process's matcher.
  static FontMatch& shared();

  std::optional<Result> match(const Element& element, qint32 pid, bool bold, std::optional<double> caretHeight,
                              const QString& value, double size, qsizetype caret);

  // The reported `font` at the size the field draws it: scaled when the
  // measured characters of the caret's line are more than 4 % wider or
  // narrower than `font` lays them out, as when an application lays text
  // out at another resolution (a Qt 5 editor draws its reported 9 pt at
  // about 10 pt).
  // Absent when the line cannot be measured, fits no scale of the font, or
  // agrees with it.
  std::optional<Result> resized(const Element& element, const QFont& font, std::optional<double> caretHeight,
                                const QString& value, qsizetype caret);

  // Candidate families in order; "" is the system font. The common macOS
  // families, with common Linux families added to their groups.
  static const QStringList& families();

  // Right edge of each of the first `n` characters of `text` laid out as
  // one line in `font`.
  static std::vector<double> predictedOffsets(const QString& text, const QFont& font, size_t n);
  // Least-squares scale through the origin; absent for unequal or empty
  // lists or a non-positive sum of squares.
  static std::optional<double> scale(const std::vector<double>& measured, const std::vector<double>& predicted);
  struct Best {
    size_t index = 0;  // into the candidate list
    double k = 1;
    double misfit = 0;
  };
  // The best of candidates given by their predicted offsets (empty = the
  // family gave no font).
  static std::optional<Best> best(const std::vector<double>& measured,
                                  const std::vector<std::vector<double>>& predicted);

  std::optional<double> zoom(qint32 pid) const;
  qsizetype cachedMatches() const { return matches_.size(); }

 private:
  static QFont systemFont(double size, bool bold);
  // The caret's line as `measure_` gives it, when it can tell fonts apart.
  std::optional<std::pair<QString, std::vector<double>>> measureLine(const Element& element, const QString& value,
                                                                     qsizetype caret) const;

  Measure measure_;
  QHash<Key, Result> matches_;
  QHash<Key, std::optional<Result>> resizes_;
  QHash<qint32, double> zooms_;
};

size_t qHash(const FontMatch::Key& key, size_t seed = 0) noexcept;

}  // namespace quen
