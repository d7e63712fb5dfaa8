#pragma once
// The tray item's popup: where the user is typing, a request for
// accessibility while it is off, the switches for everywhere and for the
// current app or site, and the Settings and Feedback buttons; once
// accessibility is on, the note to restart the apps that were open; the
// feedback page sends a note through the store, or says first that this
// build cannot. Everything shown is read from the
// store and redrawn when it changes; every switch writes through it.
// Main thread only.

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;

namespace quen {

class AppStore;
class ElidedLabel;
class FrostedCard;
class InkSwitch;
class Permissions;
class PillButton;
class Updater;

class PopupView : public QWidget {
  Q_OBJECT
 public:
  struct Actions {
    std::function<void(const QString& id)> openWindow;
    std::function<bool(const QString& id)> hasWindow;
    // Switches the accessibility bus on.
    std::function<void()> askForAccessibility;
    Updater* updater = nullptr;  // its notice after an update; none without one
    // Its note to restart the apps that were open when accessibility came
    // on; none without one.
    Permissions* permissions = nullptr;
  };

  PopupView(AppStore& store, Actions actions, QWidget* parent = nullptr);

  bool showingFeedback() const { return showingFeedback_; }
  QString feedbackDraft() const { return feedbackDraft_; }

  // The parts, for tests and pictures.
  ElidedLabel* placeLabel() const { return place_; }
  FrostedCard* accessibilityCard() const { return accessCard_; }
  FrostedCard* updateNotice() const { return updateCard_; }
  QLabel* updateNoticeText() const { return updated_; }
  InkSwitch* everywhereSwitch() const { return everywhere_; }
  InkSwitch* placeSwitch() const { return here_; }
  // The status lines' whole texts are ElidedLabel::fullText().
  ElidedLabel* everywhereStatus() const { return everywhereStatus_; }
  QLabel* placeTitle() const { return hereTitle_; }
  ElidedLabel* placeStatus() const { return hereStatus_; }
  PillButton* settingsButton() const { return settings_; }
  PillButton* feedbackButton() const { return feedback_; }
  PillButton* turnOnButton() const { return allow_; }
  FrostedCard* restartCard() const { return restartCard_; }
  QLabel* restartNote() const { return restartNote_; }
  QLabel* feedbackIntro() const { return feedbackIntro_; }
  PillButton* backButton() const { return back_; }
  PillButton* sendButton() const { return send_; }
  QPlainTextEdit* noteEditor() const { return editor_; }
  QLabel* feedbackStatus() const { return status_; }

  static constexpr int panelWidth = 320;

 public slots:
  // Redraws from the store.
  void refresh();

 protected:
  void paintEvent(QPaintEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  QWidget* buildMain();
  QWidget* buildFeedback();
  void showFeedbackPage(bool on);
  void send();

  AppStore& store_;
  Actions actions_;
  bool showingFeedback_ = false;
  QString feedbackDraft_;

  QWidget* mainPage_;
  QWidget* feedbackPage_;
  ElidedLabel* place_ = nullptr;
  FrostedCard* accessCard_ = nullptr;
  FrostedCard* updateCard_ = nullptr;
  QLabel* updated_ = nullptr;
  InkSwitch* everywhere_ = nullptr;
  ElidedLabel* everywhereStatus_ = nullptr;
  InkSwitch* here_ = nullptr;
  QLabel* hereTitle_ = nullptr;
  ElidedLabel* hereStatus_ = nullptr;
  PillButton* allow_ = nullptr;
  FrostedCard* restartCard_ = nullptr;
  QLabel* restartNote_ = nullptr;
  bool restartSeen_ = false;
  QLabel* feedbackIntro_ = nullptr;
  PillButton* settings_ = nullptr;
  PillButton* feedback_ = nullptr;
  PillButton* back_ = nullptr;
  PillButton* send_ = nullptr;
  QPlainTextEdit* editor_ = nullptr;
  QLabel* status_ = nullptr;
};

}  // namespace quen
