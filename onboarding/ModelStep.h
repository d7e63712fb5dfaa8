#pragma once
// The model step: the proposed open model in a row of its own, the
// operating system's model in a second row (without one, the built-in
// phrases, which serve until a model is installed), and a button that opens the
// catalogue browser. A click on a row is the choice (one per visit): the
// open model starts its download when it is neither here nor downloading,
// and the step moves on by itself once the row's progress has caught up.
// A download that fails before its first progress shows why in the open
// row and hands the choice back; a failure the engine already knows (a
// launch-time download) shows there too.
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
  void refreshError();
  void refreshHeading();
  void moveOnAfter(double seconds);
  std::optional<QString> downloadError() const;

  StepContext context_;
  std::optional<LocalModel> browsed_;
  std::optional<TypingEngine> chosen_;
  bool waitingForDownload_ = false;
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
