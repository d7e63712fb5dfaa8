#include "settings/DevPanel.h"

#include "memory/WritingMemory.h"
#include "records/TrainingLog.h"
#include "settings/ByteCount.h"
#include "settings/PanelText.h"
#include "settings/styles/InkSwitch.h"
#include "settings/styles/Palette.h"
#include "settings/styles/Pills.h"

#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace quen {
namespace {

// A section's column: its title, then its description 4 points below.
QVBoxLayout* section(QVBoxLayout& panel, const QString& title, const QString& description, QWidget* parent) {
  auto* column = new QVBoxLayout;
  column->setSpacing(0);
  column->addWidget(panelLabel(title, 16, QFont::DemiBold, Palette::ink(), parent, false));
  column->addSpacing(4);
  column->addWidget(panelLabel(description, 15, QFont::Normal, Palette::muted(), parent));
  panel.addLayout(column);
  return column;
}

// A rule between sections with 20 points above and below (the panel's own
// spacing of 10 on each side is part of them).
void rule(QVBoxLayout& panel, QWidget* parent) {
  panel.addSpacing(10);
  panel.addWidget(hairlineRule(parent));
  panel.addSpacing(10);
}

InkSwitch* switchRow(const QString& title, QWidget* parent) {
  return new InkSwitch(panelLabel(title, 14.5, QFont::Normal, Palette::ink(), nullptr, false), parent);
}

}  // namespace

QString DevPanel::countsText(qint64 visits, qint64 bytes) {
  return QString::number(visits) + (visits == 1 ? QStringLiteral(" visit") : QStringLiteral(" visits")) +
         QStringLiteral(" · ") + byteCountText(bytes) + QStringLiteral(" used of ") +
         byteCountText(TrainingLog::maxTotalBytes);
}

DevPanel::DevPanel(Services services, QWidget* parent) : QWidget(parent), services_(std::move(services)) {
  auto* panel = new QVBoxLayout(this);
  panel->setContentsMargins(0, 0, 0, 0);

  QVBoxLayout* onboarding =
      section(*panel, QStringLiteral("Onboarding"),
              QStringLiteral("Go through setup again: permissions and a quick try in a practice note."), this);
  viewOnboarding_ = new SmallPrimaryPill(QStringLiteral("View Onboarding"), true, this);
  onboarding->addSpacing(14);
  onboarding->addWidget(viewOnboarding_, 0, Qt::AlignLeft);
  connect(viewOnboarding_, &QAbstractButton::clicked, this, [this] {
    if (services_.viewOnboarding) services_.viewOnboarding();
  });

  rule(*panel, this);
  QVBoxLayout* memory = section(
      *panel, QStringLiteral("Writing memory in suggestions"),
      QStringLiteral("Adds up to three past messages from a similar place to each prompt, as <user_writing>. Needs "
                     "Learn from what I write on. The picks show in the Request Log; View saved data shows every "
                     "message, its vector and the closest matches."),
      this);
  useInPrompt_ = switchRow(QStringLiteral("Use in suggestions"), this);
  memory->addSpacing(14);
  memory->addWidget(useInPrompt_);
  connect(useInPrompt_, &InkSwitch::toggled, this,
          [this](bool on) { services_.writingMemory->setUseInPrompt(on); });
  savedData_ = new SmallSecondaryPill(QStringLiteral("View saved data"), this);
  memory->addSpacing(14);
  memory->addWidget(savedData_, 0, Qt::AlignLeft);
  connect(savedData_, &QAbstractButton::clicked, this, [this] { showWindow(QStringLiteral("writing-memory")); });

  rule(*panel, this);
  QVBoxLayout* training = section(
      *panel, QStringLiteral("Training log"),
      QStringLiteral("Keeps a record of each field you write in on this computer: what was on screen, every "
                     "suggestion shown, which you took, and what you sent. For training a personal model later. "
                     "Separate from writing memory, nothing is uploaded, and files go after ") +
          QString::number(TrainingLog::maxAge / 86400) + QStringLiteral(" days."),
      this);
  training_ = switchRow(QStringLiteral("Keep a training log"), this);
  training->addSpacing(14);
  training->addWidget(training_);
  connect(training_, &InkSwitch::toggled, this, [this](bool on) { services_.trainingLog->setEnabled(on); });
  counts_ = panelLabel(QString(), 12.5, QFont::Normal, Palette::muted(), this, false);
  training->addSpacing(8);
  training->addWidget(counts_);
  trainingLog_ = new SmallSecondaryPill(QStringLiteral("View training log"), this);
  training->addSpacing(12);
  training->addWidget(trainingLog_, 0, Qt::AlignLeft);
  connect(trainingLog_, &QAbstractButton::clicked, this, [this] { showWindow(QStringLiteral("training-log")); });

  rule(*panel, this);
  QVBoxLayout* requests = section(*panel, QStringLiteral("Request Log"),
                                  QStringLiteral("Each suggestion request on this computer: the app, the prompt, "
                                                 "the reply and how long it took. Keeps the last 200, until the "
                                                 "app quits."),
                                  this);
  requestLog_ = new SmallSecondaryPill(QStringLiteral("Open Request Log"), this);
  requests->addSpacing(14);
  requests->addWidget(requestLog_, 0, Qt::AlignLeft);
  connect(requestLog_, &QAbstractButton::clicked, this, [this] { showWindow(QStringLiteral("log")); });

  TrainingLog* log = services_.trainingLog;
  connect(log, &TrainingLog::enabledChanged, this, &DevPanel::refresh);
  connect(log, &TrainingLog::visitCountChanged, this, &DevPanel::refresh);
  connect(log, &TrainingLog::bytesChanged, this, &DevPanel::refresh);
  connect(services_.writingMemory, &WritingMemory::useInPromptChanged, this, &DevPanel::refresh);
  refresh();
}

void DevPanel::showWindow(const QString& id) {
  // The registry raises and activates the window it opens.
  if (services_.openWindow) services_.openWindow(id);
}

void DevPanel::refresh() {
  const TrainingLog& log = *services_.trainingLog;
  {
    const QSignalBlocker quiet(training_);
    training_->setOn(log.enabled());
  }
  {
    const QSignalBlocker quiet(useInPrompt_);
    useInPrompt_->setOn(services_.writingMemory->useInPrompt());
  }
  counts_->setText(countsText(log.visitCount(), log.bytes()));
}

}  // namespace quen
