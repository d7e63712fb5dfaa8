#include "settings/RatingBars.h"

#include "settings/PanelText.h"
#include "settings/Symbols.h"
#include "settings/styles/Palette.h"
#include "settings/styles/Shapes.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QtMath>

#include <algorithm>

namespace quen {

// The five bars, rising from left to right, bottom-aligned.
class RatingMeter : public QWidget {
 public:
  explicit RatingMeter(RatingBars* owner) : QWidget(owner), owner_(*owner) {
    setFixedSize(5 * barWidth + 4 * gap, qCeil(RatingBars::barHeight(5)));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    for (int n = 1; n <= 5; ++n) {
      const qreal h = RatingBars::barHeight(n);
      const QRectF bar((n - 1) * (barWidth + gap), height() - h, barWidth, h);
      p.fillPath(continuousRoundedRect(bar, 1), owner_.barColor(n));
    }
  }

 private:
  static constexpr int barWidth = 4;
  static constexpr int gap = 2;
  const RatingBars& owner_;
};

RatingBars::RatingBars(const QString& label, int level, const QString& detail, QWidget* parent)
    : QWidget(parent), level_(std::clamp(level, 0, 5)), detail_(detail) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(5);
  row->addWidget(panelLabel(label, 12, QFont::Normal, Palette::muted(), this, false), 0, Qt::AlignVCenter);
  row->addWidget(new RatingMeter(this), 0, Qt::AlignVCenter);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setToolTip(detail);
  setAccessibleName(label + QStringLiteral(": ") + QString::number(level_) + QStringLiteral(" of 5. ") + detail);
  for (QWidget* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QColor RatingBars::barColor(int n) const {
  if (level_ < n) return Palette::hairline();
  if (level_ >= 4) return green();
  if (level_ == 3) return amber();
  return red();
}

ProviderLogo::ProviderLogo(std::optional<QString> asset, std::optional<QString> systemName, QWidget* parent)
    : QWidget(parent) {
  setFixedSize(30, 30);
  if (asset) {
    mark_ = assetLetter(*asset);
  } else if (systemName) {
    // The on-device model's own mark stands in for any system symbol.
    mark_ = QStringLiteral("sparkle");
    symbol_ = true;
  }
  setAccessibleName(QString());
}

QString ProviderLogo::assetLetter(const QString& asset) {
  QString name = asset;
  if (name.startsWith(QLatin1String("Provider"))) name = name.mid(8);
  return name.isEmpty() ? QString() : name.left(1).toUpper();
}

void ProviderLogo::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPainterPath shape = continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8);
  p.fillPath(shape, Palette::paper());
  p.save();
  p.setClipPath(shape);
  if (symbol_) {
    paintSymbol(p, mark_, QRectF(7, 6, 16, 16), Palette::ink());
  } else if (!mark_.isEmpty()) {
    p.setPen(Palette::ink());
    p.setFont(uiFont(15, QFont::DemiBold));
    p.drawText(rect(), Qt::AlignCenter, mark_);
  }
  p.restore();
  p.setPen(QPen(Palette::hairline(), 1));
  p.drawPath(shape);
}

}  // namespace quen
