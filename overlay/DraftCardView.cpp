#include "overlay/DraftCardView.h"

#include "overlay/SourceIcons.h"
#include "settings/styles/KeyCap.h"
#include "settings/styles/Palette.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace quen {
namespace {

TextBlock* word(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
  return new TextBlock(text, font, color, fittedTextWidth(text, font, 10000), 1, parent);
}

// A key cap and the word after it.
QHBoxLayout* keyPair(const QString& key, const QString& label, QWidget* parent) {
  auto* pair = new QHBoxLayout;
  pair->setSpacing(6);
  pair->addWidget(new KeyCap(key, parent), 0, Qt::AlignVCenter);
  pair->addWidget(word(label, uiFont(12), mutedGrey(), parent), 0, Qt::AlignVCenter);
  return pair;
}

}  // namespace

QColor DraftCardView::draftInk() { return QColor(22, 22, 26); }
QColor DraftCardView::cardFill() { return QColor(255, 255, 255, qRound(0.97 * 255)); }
QColor DraftCardView::cardBorder() { return QColor(0, 0, 0, qRound(0.08 * 255)); }

DraftCardView::DraftCardView(DraftCardKind kind, const QString& text, const QString& alternativeLabel,
                             const std::vector<ContextSource>& sources, QWidget* parent)
    : CardWidget({kind == DraftCardKind::hint || kind == DraftCardKind::notice ? 10.0 : 14.0,
                  cardFill(),
                  cardBorder(),
                  {{QColor(0, 0, 0, qRound(0.14 * 255)), 16, {0, 8}}, {QColor(0, 0, 0, qRound(0.06 * 255)), 4, {0, 2}}}},
                 parent),
      kind_(kind) {
  const bool small = smallStyle();
  const qreal padX = small ? 8 : 14, padY = small ? 6 : 10;
  const qreal maxWidth = small ? 220 : 380;
  const qreal inner = maxWidth - 2 * padX;
  auto* stack = new QVBoxLayout(this);
  stack->setSizeConstraint(QLayout::SetFixedSize);
  stack->setContentsMargins(padX, padY, padX, padY);
  stack->setSpacing(kind == DraftCardKind::hint ? 0 : 8);

  switch (kind) {
    case DraftCardKind::notice: {
      const QFont font = uiFont(12.5);
      stack->addWidget(new TextBlock(text, font, mutedGrey(), fittedTextWidth(text, font, inner), 1000, this), 0,
                       Qt::AlignLeft);
      break;
    }
    case DraftCardKind::loading: {
      auto* row = new QHBoxLayout;
      row->setSpacing(8);
      row->addWidget(new Spinner(this), 0, Qt::AlignVCenter);
      row->addWidget(word(QStringLiteral("Writing a suggestion…"), uiFont(13), mutedGrey(), this), 0,
                     Qt::AlignVCenter);
      stack->addLayout(row);
      break;
    }
    case DraftCardKind::draft: {
      const QFont font = uiFont(14, QFont::Medium);
      stack->addWidget(
          new TextBlock(text, font, draftInk(), fittedTextWidth(text, font, draftTextLimit), draftMaxLines, this), 0,
          Qt::AlignLeft);
      if (!sources.empty()) stack->addWidget(new SourceIcons(sources, false, this), 0, Qt::AlignLeft);
      break;
    }
    case DraftCardKind::hint: break;
  }

  if (kind != DraftCardKind::notice) {
    auto* footer = new QHBoxLayout;
    footer->setSpacing(12);
    footer->addLayout(keyPair(QStringLiteral("Tab ⇥"),
                              kind == DraftCardKind::hint ? QStringLiteral("Suggest") : QStringLiteral("Accept"), this));
    if (kind == DraftCardKind::draft) {
      footer->addLayout(keyPair(QStringLiteral("esc"), QStringLiteral("Dismiss"), this));
      if (!alternativeLabel.isEmpty()) footer->addWidget(new KeyCap(alternativeLabel, this), 0, Qt::AlignVCenter);
    }
    footer->addStretch(0);
    stack->addLayout(footer);
  }
}

}  // namespace quen
