#pragma once
// Two small views of the Models panel: a caption with a five-bar meter for
// one rating of a model, whose tooltip tells the measured number, and the
// 30-point tile that marks a model's maker. The marks are our own letter
// tiles (and a sparkle for the on-device model), never a maker's logo.
// Main thread only.

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace quen {

class RatingMeter;

class RatingBars : public QWidget {
  Q_OBJECT
 public:
  // `level` 0 (not measured, no bar lit) to 5.
  RatingBars(const QString& label, int level, const QString& detail, QWidget* parent = nullptr);

  int level() const { return level_; }
  QString detail() const { return detail_; }
  // The colour of bar `n` (1 to 5): by the whole level when lit, else hairline.
  QColor barColor(int n) const;
  static qreal barHeight(int n) { return 4 + 1.6 * n; }

  static QColor green() { return {22, 163, 74}; }
  static QColor amber() { return {217, 151, 6}; }
  static QColor red() { return {220, 38, 38}; }

 private:
  int level_;
  QString detail_;
};

class ProviderLogo : public QWidget {
 public:
  // With both names the asset wins; with neither the tile is empty.
  ProviderLogo(std::optional<QString> asset, std::optional<QString> systemName, QWidget* parent = nullptr);

  // What the tile shows: the asset's letter, "sparkle" for the symbol, or "".
  QString mark() const { return mark_; }
  // The letter drawn for an asset name ("ProviderGoogle" gives "G").
  static QString assetLetter(const QString& asset);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString mark_;
  bool symbol_ = false;
};

}  // namespace quen
