#pragma once
// The Dev panel: going through onboarding again, putting the writing
// memory into prompts ("writingMemoryInPrompt"), the training log switch
// with its visit and space counts, and buttons that open the inspectors
// and the request log by window identifier. Main thread only.

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

namespace quen {

class InkSwitch;
class SmallPrimaryPill;
class SmallSecondaryPill;
class TrainingLog;
class WritingMemory;

class DevPanel : public QWidget {
  Q_OBJECT
 public:
  struct Services {
    std::function<void(const QString&)> openWindow;  // by identifier; unknown ones open nothing
    std::function<void()> viewOnboarding;
    TrainingLog* trainingLog = nullptr;      // required
    WritingMemory* writingMemory = nullptr;  // required
  };

  explicit DevPanel(Services services, QWidget* parent = nullptr);

  // "<n> visit(s) · <bytes> used of 50 MB".
  static QString countsText(qint64 visits, qint64 bytes);

  SmallPrimaryPill* viewOnboardingButton() const { return viewOnboarding_; }
  InkSwitch* useInSuggestionsSwitch() const { return useInPrompt_; }
  SmallSecondaryPill* viewSavedDataButton() const { return savedData_; }
  InkSwitch* trainingLogSwitch() const { return training_; }
  QLabel* countsLabel() const { return counts_; }
  SmallSecondaryPill* viewTrainingLogButton() const { return trainingLog_; }
  SmallSecondaryPill* openRequestLogButton() const { return requestLog_; }

 private:
  void showWindow(const QString& id);
  void refresh();

  Services services_;
  SmallPrimaryPill* viewOnboarding_;
  InkSwitch* useInPrompt_;
  SmallSecondaryPill* savedData_;
  InkSwitch* training_;
  QLabel* counts_;
  SmallSecondaryPill* trainingLog_;
  SmallSecondaryPill* requestLog_;
};

}  // namespace quen
