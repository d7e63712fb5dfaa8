#include "onboarding/ModelStep.h"

#include "engines/LocalModelEngine.h"
#include "onboarding/DownloadProgress.h"
#include "onboarding/ModelChoice.h"
#include "onboarding/OnboardingControls.h"
#include "onboarding/StepActions.h"
#include "onboarding/StepLayout.h"
#include "onboarding/StepText.h"
#include "onboarding/Symbols.h"
#include "settings/styles/Palette.h"
#include "settings/styles/Pills.h"
#include "suggest/AppStore.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace quen {
namespace {

// "Browse all models" with a chevron after it.
class BrowseButton : public QAbstractButton {
 public:
  explicit BrowseButton(QWidget* parent = nullptr) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("onboarding.model.browse"));
    setText(QStringLiteral("Browse all models"));
    setFont(uiFont(12.5, QFont::DemiBold));
    PointerCursor{true}.applyTo(*this);
    setFixedSize(sizeHint());
  }
  QSize sizeHint() const override {
    return {static_cast<int>(QFontMetricsF(font()).horizontalAdvance(text())) + 16, 20};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(font());
    p.setPen(Palette::ink());
    const qreal w = QFontMetricsF(font()).horizontalAdvance(text());
    p.drawText(QRectF(0, 0, w + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    paintSymbol(p, QRectF(w + 3, 5, 10, 10), QStringLiteral("chevron.right"), Palette::ink(), 2);
  }
};

const char* systemDetailOn = "Already on your computer. Nothing to download.";
const char* systemDetailOff =
    "This computer has no built-in language model. Built-in phrases fill in until a model is installed.";

bool systemModelAvailable(const AppStore* store) {
  return store && store->modelKind().kind == ModelKind::Case::appleIntelligence;
}

}  // namespace

ModelStep::ModelStep(const StepContext& context, QWidget* parent)
    : QWidget(parent), context_(context), title_(new StepTitle(QStringLiteral("Choose your AI model"), {}, Qt::AlignLeft)) {
  setObjectName(QStringLiteral("onboarding.model"));
  if (context_.store) pickModelOnce(*context_.store);
  title_->setObjectName(QStringLiteral("onboarding.title"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(22 - Panel::shadowMargin);
  column->addWidget(alignedWithPanels(title_));
  rows_ = new Panel(0);
  auto* rl = new QVBoxLayout(rows_);
  rl->setSpacing(0);
  column->addWidget(rows_);
  auto* foot = new QWidget;
  auto* fr = new QHBoxLayout(foot);
  fr->setContentsMargins(Panel::shadowMargin, 22 - Panel::shadowMargin, Panel::shadowMargin, 0);
  fr->setSpacing(16);
  auto* browse = new BrowseButton;
  connect(browse, &QAbstractButton::clicked, this, &ModelStep::openBrowser);
  browse_ = browse;
  fr->addWidget(browse_, 0, Qt::AlignTop);
  auto* note = textLabel(QStringLiteral("Without a model, suggestions are basic. Pick the open model to get the full experience."),
                         12.5, QFont::Normal, Palette::muted());
  note->setWordWrap(true);
  footer_ = note;
  fr->addWidget(footer_, 1, Qt::AlignTop);
  fr->addStretch(0);
  fr->setAlignment(browse_, Qt::AlignLeft | Qt::AlignTop);
  column->addWidget(foot);
  setFixedWidth(600 + 2 * Panel::shadowMargin);

  if (context_.store) {
    connect(context_.store, &AppStore::typingEngineChanged, this, &ModelStep::refreshHeading);
    connect(context_.store, &AppStore::modelKindChanged, this, &ModelStep::rebuildRows);
  }
  if (context_.engine) {
    connect(context_.engine, &LocalModelEngine::catalogVersionChanged, this, &ModelStep::rebuildRows);
    connect(&context_.engine->downloads(), &ModelInstalls::installsChanged, this, &ModelStep::refreshProgress);
    connect(&context_.engine->downloads(), &ModelInstalls::installErrorsChanged, this, &ModelStep::refreshError);
  }
  rebuildRows();
}

LocalModel ModelStep::rowModel() const {
  if (browsed_) return *browsed_;
  return context_.store ? proposedModel(*context_.store) : defaultModel();
}

void ModelStep::refreshHeading() {
  const LocalModel model = rowModel();
  const bool local = context_.store && context_.store->typingEngine() == TypingEngine::local;
  title_->setSubtitle(modelStepHeading(model, local).subtitle);
  footer_->setVisible(!systemModelAvailable(context_.store) && !local);
}

void ModelStep::rebuildRows() {
  auto* layout = static_cast<QVBoxLayout*>(rows_->layout());
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // Out of the tree now, deleted once the event that brought us here ends.
      w->hide();
      w->setParent(nullptr);
      w->deleteLater();
    }
    delete item;
  }
  const LocalModel model = rowModel();
  control_ = context_.engine ? new DownloadControl(*context_.engine, model, chosen_ == TypingEngine::local) : nullptr;
  ModelChoice::Fields open;
  open.model = model;
  open.name = model.name;
  open.badge = model.recommended ? QStringLiteral("Recommended") : QString();
  open.detail = modelChoiceDetail(model);
  open.ratings = ratings(model);
  open.selected = chosen_ == TypingEngine::local;
  QPointer<ModelStep> self(this);
  openRow_ = new ModelChoice(open, [self, model] {
    if (self) self->choose(true, model);
  }, control_);
  openRow_->setObjectName(QStringLiteral("onboarding.model.open"));

  // Without a system model the second row is the choice to go on with the
  // built-in phrases alone.
  const bool available = systemModelAvailable(context_.store);
  ModelChoice::Fields system;
  system.systemModel = true;
  system.name = available ? QStringLiteral("System model") : QStringLiteral("Built-in phrases");
  system.detail = QString::fromUtf8(available ? systemDetailOn : systemDetailOff);
  if (available)
    system.ratings = ModelRatings{4, 1, 5, QStringLiteral("64% of test cases had a suggestion worth sending as is"),
                                  QStringLiteral("0.95 s to the first suggestion"),
                                  QStringLiteral("Built into the system: nothing to download")};
  system.selected = chosen_ == TypingEngine::apple;
  systemRow_ = new ModelChoice(system, [self, model] {
    if (self) self->choose(false, model);
  }, nullptr);
  systemRow_->setObjectName(QStringLiteral("onboarding.model.system"));

  layout->addWidget(openRow_);
  layout->addWidget(hairlineRule());
  layout->addWidget(systemRow_);
  refreshProgress();
  refreshError();
  refreshHeading();
}

std::optional<QString> ModelStep::downloadError() const {
  if (!context_.engine) return std::nullopt;
  const auto& errors = context_.engine->downloads().installErrors();
  const auto it = errors.find(rowModel().id);
  if (it == errors.end()) return std::nullopt;
  return it->second;
}

void ModelStep::refreshError() {
  if (!openRow_) return;
  const std::optional<QString> error = downloadError();
  openRow_->setError(error.value_or(QString()));
  // The step waits on a download it started; a failure hands the choice
  // back so that the user can try again or choose otherwise.
  if (error && waitingForDownload_) {
    waitingForDownload_ = false;
    chosen_.reset();
    openRow_->setSelected(false);
    systemRow_->setSelected(false);
    if (control_) control_->setRevealed(false);
    refreshProgress();
  }
}

void ModelStep::refreshProgress() {
  if (!openRow_ || !context_.engine) return;
  const LocalModel model = rowModel();
  const auto& installs = context_.engine->downloads().installs();
  const auto it = installs.find(model.id);
  // The download is under way once it reports progress (or ended well).
  if (waitingForDownload_ && !downloadError() &&
      (it == installs.end() ? !context_.engine->downloads().isInstalling(model.id) : it->second.fraction.has_value())) {
    waitingForDownload_ = false;
    moveOnAfter(advanceDelay(true, model));
  }
  if (chosen_ != TypingEngine::local || it == installs.end()) {
    openRow_->setProgress(nullptr);
    return;
  }
  if (auto* shown = qobject_cast<DownloadProgress*>(openRow_->progress()))
    shown->setInstall(it->second);
  else
    openRow_->setProgress(new DownloadProgress(it->second, context_.motion));
}

double ModelStep::advanceDelay(bool local, const LocalModel& model) const {
  if (local && context_.engine) {
    const auto& installs = context_.engine->downloads().installs();
    const auto it = installs.find(model.id);
    if (it != installs.end() && it->second.fraction)
      return CatchUpProgress::catchUpSeconds(*it->second.fraction) + 0.9;
  }
  return 0.4;
}

void ModelStep::choose(bool local, const LocalModel& model) {
  if (chosen_) return;  // one choice per visit
  AppStore* store = context_.store;
  if (local && store) {
    store->setLocalModelID(model.id);
    if (context_.engine && !isInstalled(model) && !context_.engine->downloads().installs().count(model.id))
      context_.engine->install(model);
  }
  if (store) store->setTypingEngine(local ? TypingEngine::local : TypingEngine::apple);
  chosen_ = local ? TypingEngine::local : TypingEngine::apple;
  openRow_->setSelected(local);
  systemRow_->setSelected(!local);
  if (control_) control_->setRevealed(local);
  // A download that has not reported yet may still be refused by the hub:
  // the step waits for its first progress, or shows why it failed.
  if (local && context_.engine && context_.engine->downloads().isInstalling(model.id)) {
    const auto& installs = context_.engine->downloads().installs();
    const auto it = installs.find(model.id);
    waitingForDownload_ = it == installs.end() || !it->second.fraction;
  }
  refreshProgress();
  if (!waitingForDownload_) moveOnAfter(advanceDelay(local, model));
}

void ModelStep::moveOnAfter(double seconds) {
  // Moves on once the row's bar has caught up, unless the user left meanwhile.
  Onboarding* onboarding = &context_.onboarding;
  Motion::clock().callAfter(std::chrono::milliseconds(qRound(seconds * 1000)), onboarding, [onboarding] {
    if (onboarding->step() == Onboarding::Step::model) onboarding->next();
  });
}

void ModelStep::browserPicked(const LocalModel& model) {
  browsed_ = model;
  if (browser_) browser_->close();
  rebuildRows();
  choose(true, model);
}

void ModelStep::openBrowser() {
  if (!browser_) {
    std::optional<QString> selected;
    if (chosen_ == TypingEngine::local) selected = rowModel().id;
    QPointer<ModelStep> self(this);
    browser_ = new ModelBrowser(selected, [self](const LocalModel& m) {
      if (self) self->browserPicked(m);
    }, this);
    browser_->setWindowFlags(Qt::Popup);
    browser_->setAttribute(Qt::WA_DeleteOnClose);
  }
  // Above the button, its arrow side down.
  const QPoint below = browse_->mapToGlobal(QPoint(0, 0));
  browser_->move(below.x(), below.y() - browser_->height() - 6);
  browser_->show();
  browser_->raise();
}

QWidget* makeModelStep(const StepContext& c, QWidget* parent) {
  Onboarding& o = c.onboarding;
  auto* hint = textLabel(QStringLiteral("Choose a model to continue"), 13.5, QFont::Medium, Palette::muted());
  hint->setFixedHeight(42);
  hint->setAlignment(Qt::AlignCenter);
  return new StepLayout([&o] { o.back(); }, new ModelStep(c), {hint}, parent);
}

}  // namespace quen
