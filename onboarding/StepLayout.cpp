#include "onboarding/StepLayout.h"

#include "onboarding/OnboardingControls.h"
#include "onboarding/StepText.h"
#include "settings/styles/Palette.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>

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
  QFont titleFont = uiFont(30, QFont::DemiBold);
  titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.8);
  title_->setFont(titleFont);
  title_->setTextFormat(Qt::AutoText);
  title_->setWordWrap(true);
  title_->setAlignment(h | Qt::AlignTop);
  setTextColor(*title_, Palette::ink());
  subtitle_->setFont(uiFont(14.5));
  subtitle_->setWordWrap(true);
  subtitle_->setAlignment(h | Qt::AlignTop);
  subtitle_->setTextFormat(Qt::PlainText);
  setTextColor(*subtitle_, Palette::muted());
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setSubtitle(subtitle);
}

void StepTitle::setSubtitle(const QString& subtitle) {
  subtitle_->setText(subtitle);
  subtitle_->setVisible(!subtitle.isEmpty());
  updateGeometry();
  place();
}

int StepTitle::preferredWidth() const {
  const auto lineWidth = [](const QLabel& label) {
    if (label.isHidden() || label.text().isEmpty()) return 0;
    QTextDocument text;
    text.setDefaultFont(label.font());
    text.setDocumentMargin(0);
    if (label.textFormat() == Qt::PlainText ||
        (label.textFormat() == Qt::AutoText && !Qt::mightBeRichText(label.text())))
      text.setPlainText(label.text());
    else
      text.setHtml(label.text());
    return static_cast<int>(std::ceil(text.idealWidth())) + 2;  // the label's own rounding
  };
  return std::min(std::max(lineWidth(*title_), lineWidth(*subtitle_)), maximumWidth());
}

int StepTitle::heightForWidth(int width) const {
  width = std::min(width, preferredWidth());
  int height = title_->heightForWidth(width);
  if (!subtitle_->isHidden()) height += spacing + subtitle_->heightForWidth(width);
  return height;
}

QSize StepTitle::sizeHint() const {
  const int width = preferredWidth();
  return {width, heightForWidth(width)};
}

QSize StepTitle::minimumSizeHint() const {
  // Narrower only down to the title's longest word.
  const int width = std::min(preferredWidth(), std::max(title_->minimumSizeHint().width(), 120));
  return {width, heightForWidth(width)};
}

bool StepTitle::event(QEvent* event) {
  // A change of the title's text (set from outside) changes the hint.
  if (event->type() == QEvent::LayoutRequest) {
    updateGeometry();
    place();
  }
  return QWidget::event(event);
}

void StepTitle::resizeEvent(QResizeEvent*) { place(); }

void StepTitle::place() {
  const int w = width();
  const int titleHeight = title_->heightForWidth(w);
  title_->setGeometry(0, 0, w, titleHeight);
  if (!subtitle_->isHidden()) subtitle_->setGeometry(0, titleHeight + spacing, w, subtitle_->heightForWidth(w));
}

}  // namespace quen
