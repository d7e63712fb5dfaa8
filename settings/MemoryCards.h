#pragma once
// The cards of the Memory panel: a connector card (icon tile, title, one
// status line, switch) shared by the connectors and the writing memory, and
// a coming-soon card with a letter tile and no action. Main thread only.

#include <QString>
#include <QWidget>

#include <functional>

namespace quen {

class ElidedLabel;
class InkSwitch;

// A 32-point paper tile with a faint edge, holding a glyph (by symbol
// name) or, when the name has none, its first character.
class SymbolTile : public QWidget {
 public:
  SymbolTile(const QString& symbol, QWidget* parent = nullptr);
  QString symbol() const { return symbol_; }
  // The character drawn when there is no glyph ("" when a glyph is drawn).
  QString letter() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString symbol_;
};

class ConnectorRow : public QWidget {
  Q_OBJECT
 public:
  // `setOn` gets the new value when the user flips the switch; the switch
  // itself keeps showing the value last given to `showState`.
  ConnectorRow(const QString& symbol, const QString& title, std::function<void(bool)> setOn,
               QWidget* parent = nullptr);

  void showState(const QString& detail, bool isOn);
  QString title() const;
  QString detail() const;
  InkSwitch* toggle() const { return switch_; }
  SymbolTile* tile() const { return tile_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString title_;
  SymbolTile* tile_;
  ElidedLabel* detail_;
  InkSwitch* switch_;
  std::function<void(bool)> setOn_;
};

class ComingSoonCard : public QWidget {
 public:
  ComingSoonCard(const QString& name, const QString& blurb, QWidget* parent = nullptr);
  SymbolTile* tile() const { return tile_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  SymbolTile* tile_;
};

}  // namespace quen
