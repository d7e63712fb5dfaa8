#include "overlay/GhostLine.h"

#include "overlay/SourceIcons.h"
#include "settings/styles/KeyCap.h"
#include "settings/styles/Palette.h"

#include <QHBoxLayout>

namespace quen {

GhostLine::GhostLine(const QString& text, const std::vector<ContextSource>& sources, QWidget* parent)
    : CardWidget({8,
                  Qt::white,
                  QColor(0, 0, 0, qRound(0.10 * 255)),
                  {{QColor(0, 0, 0, qRound(0.28 * 255)), 10, {0, 4}}, {QColor(0, 0, 0, qRound(0.12 * 255)), 2, {0, 1}}}},
                 parent) {
  auto* row = new QHBoxLayout(this);
  row->setSizeConstraint(QLayout::SetFixedSize);
  row->setContentsMargins(10, 6, 10, 6);
  row->setSpacing(8);
  const QFont font = uiFont(fontSize);
  QColor ink = Palette::ink();
  ink.setAlphaF(0.72f);
  text_ = new TextBlock(text, font, ink, fittedTextWidth(text, font, textLimit), maxLines, this);
  row->addWidget(text_, 0, Qt::AlignVCenter);
  if (!sources.empty()) row->addWidget(new SourceIcons(sources, true, this), 0, Qt::AlignVCenter);
  row->addWidget(new KeyCap(QStringLiteral("Tab"), this), 0, Qt::AlignVCenter);
}

}  // namespace quen
