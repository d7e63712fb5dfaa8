#include "onboarding/practice/TryItStep.h"

#include "onboarding/OnboardingControls.h"
#include "onboarding/StepLayout.h"
#include "onboarding/practice/PracticeEmail.h"
#include "onboarding/practice/PracticeHost.h"
#include "settings/styles/Palette.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QShortcut>
#include <QVBoxLayout>

namespace quen {
namespace {

constexpr int firstStep = 0;
constexpr int lastStep = 7;
constexpr Millis fadeFrame{16};

}  // namespace

TryItStep::TryItStep(AppStore& store, PracticeHost& host, PracticeApp app, Clock& clock, QWidget* parent)
    : QWidget(parent), store_(store), host_(host), clock_(clock), app_(app) {
  auto* content = new QWidget;
  content->setFixedWidth(contentWidth);
  column_ = new QVBoxLayout(content);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(18);
  title_ = new StepTitle(QString(), QString(), Qt::AlignLeft, content);
  title_->setObjectName(QStringLiteral("onboarding.title"));
  column_->addWidget(title_);

  const auto forward = [this] { goForward(); };
  skip_ = new NextButton(QStringLiteral("Skip for now"), {.outline = true, .returnKey = false}, forward);
  continue_ = new NextButton(QStringLiteral("Continue"), {.returnKey = false}, forward);
  skip_->setObjectName(QStringLiteral("onboarding.skip"));
  continue_->setObjectName(QStringLiteral("onboarding.next"));
  auto* frame = new StepLayout([this] { goBack(); }, content, {skip_, continue_}, this);
  back_ = frame->backButton();
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(frame);
  // Ctrl+Return goes forward too; plain Return stays a line break in the field.
  for (const QKeySequence& key : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
    auto* shortcut = new QShortcut(key, this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, &TryItStep::goForward);
  }
  makeBox();
  refresh();
}

QString TryItStep::progressText() const { return QStringLiteral("%1 of %2").arg(practice::position(app_)).arg(3); }

QString TryItStep::subtitleText() const { return practice::subtitle(app_); }

QString TryItStep::forwardText() const {
  return host_.acceptedSuggestion() ? QStringLiteral("Continue") : QStringLiteral("Skip for now");
}

NextButton* TryItStep::forwardButton() const { return host_.acceptedSuggestion() ? continue_ : skip_; }

void TryItStep::refresh() {
  title_->titleLabel()->setText(
      titleText().toHtmlEscaped() +
      QStringLiteral("<span style=\"font-size:17px; font-weight:400; letter-spacing:0px; color:%1\">%2</span>")
          .arg(Palette::muted().name(), progressText()));
  title_->setSubtitle(subtitleText());
  const bool accepted = host_.acceptedSuggestion();
  continue_->setVisible(accepted);
  skip_->setVisible(!accepted);
}

void TryItStep::makeBox() {
  auto* old = box_;
  box_ = new PracticeEmail(store_, host_, app_, clock_, column_->parentWidget());
  connect(box_, &PracticeEmail::appPicked, this, &TryItStep::setApp);
  connect(box_, &PracticeEmail::suggestionTaken, this, &TryItStep::refresh);
  if (old != nullptr) {
    column_->replaceWidget(old, box_);
    delete old;
    // A new application fades in (ease-in-out, 0.2 s).
    box_->setGraphicsEffect(new QGraphicsOpacityEffect(box_));
    fade_ = Glide(0);
    fade_.set(1, Animation::easeInOut(Millis(200)), clock_.monotonic());
    stepFade();
  } else {
    column_->insertWidget(1, box_);
  }
  box_->setVisible(true);
}

void TryItStep::stepFade() {
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(box_->graphicsEffect());
  if (effect == nullptr) return;
  const Millis now = clock_.monotonic();
  if (!fade_.moving(now)) {
    box_->setGraphicsEffect(nullptr);  // drawn directly again once faded in
    return;
  }
  effect->setOpacity(fade_.value(now));
  clock_.callAfter(fadeFrame, box_, [this] { stepFade(); });
}

void TryItStep::showEvent(QShowEvent*) { refresh(); }

qreal TryItStep::boxOpacity() const {
  const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(box_->graphicsEffect());
  return effect != nullptr ? effect->opacity() : 1;
}

void TryItStep::setApp(PracticeApp app) {
  if (app == app_) return;
  app_ = app;
  host_.resetPracticeFlags();
  makeBox();
  refresh();
}

void TryItStep::goForward() {
  if (const std::optional<PracticeApp> next = practice::next(app_)) return setApp(*next);
  const int target = host_.step() + 1;
  if (target >= firstStep && target <= lastStep) host_.goToStep(target);
}

void TryItStep::goBack() {
  if (const std::optional<PracticeApp> previous = practice::previous(app_)) return setApp(*previous);
  const int target = host_.step() - 1;
  if (target >= firstStep && target <= lastStep) host_.goToStep(target);
}

}  // namespace quen
