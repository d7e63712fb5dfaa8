#include "onboarding/StepLayout.h"

#include "onboarding/OnboardingControls.h"
#include "onboarding/StepText.h"
#include "settings/styles/Palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quen {

StepLayout::StepLayout(std::function<void()> onBack, QWidget* content, const QList<QWidget*>& actions,
                       QWidget* parent)
    : QWidget(parent), content_(content), row_(new QHBoxLayout) {
  setObjectName(QStringLiteral("onboarding.step"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(content, 1, Qt::AlignCenter);
  row_->setContentsMargins(28, 0, 28, 24);
  row_->setSpacing(12);
  if (onBack) {
    back_ = new QuietButton(QStringLiteral("Back"), this);
    back_->setObjectName(QStringLiteral("onboarding.back"));
    connect(back_, &QAbstractButton::clicked, this, [onBack = std::move(onBack)] { onBack(); });
    row_->addWidget(back_, 0, Qt::AlignVCenter);
  }
  row_->addStretch(1);
  for (QWidget* a : actions) row_->addWidget(a, 0, Qt::AlignVCenter);
  column->addLayout(row_);
}

StepTitle::StepTitle(const QString& title, const QString& subtitle, Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent), title_(new QLabel(title, this)), subtitle_(new QLabel(this)) {
  const Qt::Alignment h = alignment & Qt::AlignHCenter ? Qt::AlignHCenter : Qt::AlignLeft;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  QFont titleFont = uiFont(30, QFont::DemiBold);
  titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.8);
  title_->setFont(titleFont);
  title_->setTextFormat(Qt::AutoText);
  title_->setWordWrap(true);
  title_->setAlignment(h);
  setTextColor(*title_, Palette::ink());
  subtitle_->setFont(uiFont(14.5));
  subtitle_->setWordWrap(true);  // wraps to as many lines as it needs
  subtitle_->setAlignment(h);
  subtitle_->setTextFormat(Qt::PlainText);
  setTextColor(*subtitle_, Palette::muted());
  column->addWidget(title_);
  column->addWidget(subtitle_);
  setSubtitle(subtitle);
}

void StepTitle::setSubtitle(const QString& subtitle) {
  subtitle_->setText(subtitle);
  subtitle_->setVisible(!subtitle.isEmpty());
}

}  // namespace quen
