#pragma once
// The model step: the proposed open model in a row of its own, the
// operating system's model in a second row, and a button that opens the
// catalogue browser. A click on a row is the choice (one per visit): the
// open model starts its download when it is neither here nor downloading,
// and the step moves on by itself once the row's progress has caught up.
// Main thread only.

#include "engines/LocalModel.h"
#include "onboarding/ModelChoice.h"
#include "onboarding/StepHost.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace quen {

class DownloadControl;
class StepTitle;
enum class TypingEngine;

class ModelStep : public QWidget {
  Q_OBJECT
 public:
  ModelStep(const StepContext& context, QWidget* parent = nullptr);

  // The model of the open-model row: the browsed one, else the proposed one.
  LocalModel rowModel() const;
  std::optional<TypingEngine> chosen() const { return chosen_; }
  void choose(bool local, const LocalModel& model);
  void browserPicked(const LocalModel& model);
  // "Check again": asks the store to read the on-device model's state anew.
  void checkAppleIntelligence();
  // The wait before moving on after a choice, in seconds.
  double advanceDelay(bool local, const LocalModel& model) const;

  ModelChoice* openRow() const { return openRow_; }
  ModelChoice* systemRow() const { return systemRow_; }
  QWidget* browseButton() const { return browse_; }
  ModelBrowser* browser() const { return browser_; }
  StepTitle* heading() const { return title_; }

  void openBrowser();

 private:
  void rebuildRows();
  void refreshProgress();
  void refreshHeading();

  StepContext context_;
  std::optional<LocalModel> browsed_;
  std::optional<TypingEngine> chosen_;
  StepTitle* title_;
  QWidget* rows_;
  ModelChoice* openRow_ = nullptr;
  ModelChoice* systemRow_ = nullptr;
  DownloadControl* control_ = nullptr;
  QWidget* browse_;
  QWidget* footer_;
  QPointer<ModelBrowser> browser_;
};

QWidget* makeModelStep(const StepContext& context, QWidget* parent);

}  // namespace quen
