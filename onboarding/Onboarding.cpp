#include "onboarding/Onboarding.h"

#include "core/MainThread.h"
#include "onboarding/Permissions.h"
#include "records/UserDefaults.h"
#include "suggest/SystemAutocomplete.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

namespace quen {
namespace {

QSettings defaults() { return QSettings(QStringLiteral("Quenbrook"), QStringLiteral("Quenbrook")); }

constexpr QSize windowSize{820, 600};

}  // namespace

std::optional<Onboarding::Step> Onboarding::stepFrom(int raw) {
  if (raw < 0 || raw >= stepCount) return std::nullopt;
  return static_cast<Step>(raw);
}

Onboarding& Onboarding::shared() {
  static Onboarding* instance = new Onboarding;
  return *instance;
}

Onboarding::Onboarding(QObject* parent) : QObject(parent) {
  bool ok = false;
  const int raw = defaults().value(QStringLiteral("onboardingStep"), 0).toInt(&ok);
  step_ = stepFrom(ok ? raw : 0).value_or(Step::welcome);
}

Onboarding::~Onboarding() {
  for (const auto& c : observers_) disconnect(c);
  if (window_) {
    window_->removeEventFilter(this);
    delete window_.data();
  }
}

bool Onboarding::isWindowKey() const { return window_ && QApplication::activeWindow() == window_; }

void Onboarding::assignStep(Step step, bool animated) {
  QUEN_ASSERT_MAIN_THREAD();
  // Every assignment is stored, also of the current step.
  defaults().setValue(QStringLiteral("onboardingStep"), static_cast<int>(step));
  if (step == step_) return;
  step_ = step;
  stepAnimated_ = animated;
  emit stepChanged();
}

void Onboarding::setStep(Step step) { assignStep(step, false); }

void Onboarding::setForward(bool forward) {
  if (forward == forward_) return;
  forward_ = forward;
  emit forwardChanged();
}

void Onboarding::setFlags(bool saw, bool accepted) {
  if (saw != sawSuggestion_) {
    sawSuggestion_ = saw;
    emit sawSuggestionChanged();
  }
  if (accepted != acceptedSuggestion_) {
    acceptedSuggestion_ = accepted;
    emit acceptedSuggestionChanged();
  }
}

void Onboarding::go(Step target) {
  if (target == step_) return;
  setForward(static_cast<int>(step_) < static_cast<int>(target));
  // The try-it step starts afresh on every entry, from either side.
  if (target == Step::tryIt) setFlags(false, false);
  assignStep(target, true);
}

void Onboarding::next() {
  if (step_ != Step::promise) go(static_cast<Step>(static_cast<int>(step_) + 1));
}

void Onboarding::back() {
  if (step_ != Step::welcome) go(static_cast<Step>(static_cast<int>(step_) - 1));
}

void Onboarding::finish() {
  writeBoolDefault(QStringLiteral("onboardingDone"), true);
  assignStep(Step::welcome, false);
  if (window_) window_->close();
}

void Onboarding::suggestionShown() {
  if (step_ == Step::tryIt && !sawSuggestion_) markShown();
}

void Onboarding::suggestionAccepted() {
  if (step_ == Step::tryIt) markAccepted();
}

void Onboarding::markShown() { setFlags(true, acceptedSuggestion_); }

void Onboarding::markAccepted() { setFlags(true, true); }

void Onboarding::resetPractice() { setFlags(false, false); }

void Onboarding::listenTo(SystemAutocomplete& controller) {
  // In-process signals only: nothing outside this process can pose as the
  // controller and raise the window.
  observers_ << connect(&controller, &SystemAutocomplete::suggestionShown, this, [this] { suggestionShown(); });
  observers_ << connect(&controller, &SystemAutocomplete::suggestionAccepted, this, [this] {
    if (step_ != Step::tryIt || acceptedSuggestion_) return;
    suggestionAccepted();
    raiseWindow();
  });
}

void Onboarding::raiseWindow() {
  if (!window_) return;
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void Onboarding::show() {
  QUEN_ASSERT_MAIN_THREAD();
  if (!window_ && services_.makeWindow) {
    QWidget* w = services_.makeWindow(*this);
    w->setParent(nullptr);
    w->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    w->setObjectName(QStringLiteral("onboarding"));
    w->setWindowTitle(QStringLiteral("Welcome to Quenbrook"));
    w->setFixedSize(windowSize);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      w->move(area.center() - QPoint(windowSize.width() / 2, windowSize.height() / 2));
    }
    if (services_.decorate) services_.decorate(*w);
    w->installEventFilter(this);
    window_ = w;
    emit windowChanged();
    // One watch per made window, returned when it closes.
    if (services_.permissions) services_.permissions->startWatching();
  }
  raiseWindow();
}

bool Onboarding::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::Close) {
    // Closed by its button, by the window manager or by `finish`.
    QWidget* w = window_;
    w->removeEventFilter(this);
    windowClosing();
    w->deleteLater();
  }
  return QObject::eventFilter(watched, event);
}

void Onboarding::windowClosing() {
  if (services_.permissions) services_.permissions->stopWatching();
  window_ = nullptr;
  emit windowChanged();
}

}  // namespace quen
