#include "settings/MemoryCards.h"

#include "settings/PanelText.h"
#include "settings/Symbols.h"
#include "settings/styles/InkSwitch.h"
#include "settings/styles/Palette.h"
#include "settings/styles/Shapes.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QSignalBlocker>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

namespace quen {
namespace {

QColor blackAt(qreal alpha) {
  QColor c(Qt::black);
  c.setAlphaF(float(alpha));
  return c;
}

QColor whiteAt(qreal alpha) {
  QColor c(Qt::white);
  c.setAlphaF(float(alpha));
  return c;
}

const QColor softInk(64, 64, 64);
const QColor faint(163, 163, 163);

void paintCard(QWidget& card, qreal fillAlpha, qreal edgeAlpha) {
  QPainter p(&card);
  p.setRenderHint(QPainter::Antialiasing);
  const QPainterPath shape = continuousRoundedRect(QRectF(card.rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12);
  p.fillPath(shape, whiteAt(fillAlpha));
  p.setPen(QPen(blackAt(edgeAlpha), 1));
  p.drawPath(shape);
}

// The first user-perceived character of `text`.
QString firstCharacter(const QString& text) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  const qsizetype end = finder.toNextBoundary();
  return end > 0 ? text.left(end) : QString();
}

}  // namespace

SymbolTile::SymbolTile(const QString& symbol, QWidget* parent) : QWidget(parent), symbol_(symbol) {
  setFixedSize(32, 32);
}

QString SymbolTile::letter() const { return hasSymbol(symbol_) ? QString() : firstCharacter(symbol_); }

void SymbolTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPainterPath shape = continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9);
  p.fillPath(shape, Palette::paper());
  if (hasSymbol(symbol_)) {
    paintSymbol(p, symbol_, QRectF(8, 8, 16, 16), Palette::ink());
  } else {
    p.setPen(softInk);
    p.setFont(uiFont(12, QFont::DemiBold));
    p.drawText(rect(), Qt::AlignCenter, letter());
  }
  p.setPen(QPen(blackAt(0.05), 1));
  p.setBrush(Qt::NoBrush);
  p.drawPath(shape);
}

ConnectorRow::ConnectorRow(const QString& symbol, const QString& title, std::function<void(bool)> setOn,
                           QWidget* parent)
    : QWidget(parent), title_(title), setOn_(std::move(setOn)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 12, 12, 12);
  row->setSpacing(10);
  tile_ = new SymbolTile(symbol, this);
  row->addWidget(tile_, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(1);
  texts->addWidget(panelLabel(title, 14, QFont::DemiBold, Palette::ink(), this, false));
  detail_ = new ElidedLabel(QString(), this);
  detail_->setFont(uiFont(12.5));
  setLabelColor(*detail_, Palette::muted());
  texts->addWidget(detail_);
  row->addLayout(texts, 1);
  switch_ = new InkSwitch(nullptr, this);
  switch_->setAccessibleName(title);
  row->addWidget(switch_, 0, Qt::AlignVCenter);
  connect(switch_, &InkSwitch::toggled, this, [this](bool on) {
    // The switch shows the connector's value, not the click: put it back
    // and let the owner redraw once the connector has answered.
    {
      const QSignalBlocker quiet(switch_);
      switch_->setOn(!on);
    }
    if (setOn_) setOn_(on);
  });
}

void ConnectorRow::showState(const QString& detail, bool isOn) {
  detail_->setFullText(detail);
  const QSignalBlocker quiet(switch_);
  switch_->setOn(isOn);
}

QString ConnectorRow::title() const { return title_; }
QString ConnectorRow::detail() const { return detail_->fullText(); }

void ConnectorRow::paintEvent(QPaintEvent*) { paintCard(*this, 0.85, 0.06); }

ComingSoonCard::ComingSoonCard(const QString& name, const QString& blurb, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 10, 10, 10);
  row->setSpacing(10);
  tile_ = new SymbolTile(name, this);
  row->addWidget(tile_, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(1);
  texts->addWidget(panelLabel(name, 13, QFont::DemiBold, softInk, this, false));
  auto* line = new ElidedLabel(blurb, this);
  line->setFont(uiFont(11.5));
  setLabelColor(*line, faint);
  texts->addWidget(line);
  row->addLayout(texts, 1);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setMinimumWidth(10);
}

void ComingSoonCard::paintEvent(QPaintEvent*) { paintCard(*this, 0.70, 0.05); }

}  // namespace quen
