#pragma once
// How the onboarding shows a model download: the time-left phrase, the
// progress bar that on its first showing in a run fills up from zero to
// the real progress before it follows it (`CatchUpProgress` over
// `ProgressFill`), the row's `DownloadProgress` and `DownloadControl`, the
// window's `DownloadStrip`, and cancelling. The download itself is the
// local engine's; these views only read its installs. Main thread only.

#include "engines/LocalModel.h"
#include "engines/ModelInstall.h"
#include "onboarding/Motion.h"

#include <QWidget>

#include <optional>

class QAbstractButton;
class QLabel;
class QProgressBar;
class QStackedLayout;

namespace quen {

class LocalModelEngine;
class MotionPreferences;

// "estimating time", "less than a minute left", "about 3 min left",
// "about 1 hr 30 min left", ...
QString timeLeftText(double seconds, bool estimating);
// The seconds left of an install; none while they cannot be estimated.
std::optional<double> secondsLeft(const Install& install);
QString timeLeftText(const Install& install);
// The install's fraction × 100, the fraction part dropped (not clamped).
QString percentText(double value);

// Remembers that the user declined the launch-time download and cancels
// the model's download when one runs.
void cancelDownload(LocalModelEngine& engine, const QString& modelID);

// Whether some progress bar of this run has started its catch-up.
bool catchUpPlayed();
void resetCatchUpPlayedForTesting();

// A bar at most 340 wide, 4 high, with "42% · about 3 min left" below it.
class ProgressFill : public QWidget {
  Q_OBJECT
 public:
  explicit ProgressFill(QWidget* parent = nullptr);
  double value() const { return value_; }
  void setValue(double value);
  std::optional<QString> timeLeft() const { return timeLeft_; }
  void setTimeLeft(std::optional<QString> text);
  // "42%" or "42% · about 3 min left".
  QString line() const;
  double barWidth() const;
  double fillWidth() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double value_ = 0;
  std::optional<QString> timeLeft_;
};

class CatchUpProgress : public QWidget {
  Q_OBJECT
 public:
  CatchUpProgress(double fraction, const QString& timeLeft, MotionPreferences* motion, QWidget* parent = nullptr);

  void setProgress(double fraction, const QString& timeLeft);
  double fraction() const { return fraction_; }
  double shown() const { return shown_.value(); }
  bool caughtUp() const { return caughtUp_; }
  ProgressFill* fill() const { return fill_; }
  // The catch-up's length for a fraction: 1.3 s plus 1.7 s per whole bar.
  static double catchUpSeconds(double fraction) { return 1.3 + 1.7 * fraction; }

 protected:
  void showEvent(QShowEvent*) override;

 private:
  void redraw();

  double fraction_;
  QString timeLeft_;
  MotionPreferences* motion_;
  Tween shown_;
  bool caughtUp_;
  bool started_ = false;
  ProgressFill* fill_;
};

// The stage text until the size is known, then the catching-up bar.
class DownloadProgress : public QWidget {
  Q_OBJECT
 public:
  DownloadProgress(const Install& install, MotionPreferences* motion, QWidget* parent = nullptr);
  void setInstall(const Install& install);
  QLabel* stageLabel() const { return stage_; }
  // The bar, once the install has a fraction.
  CatchUpProgress* bar() const { return bar_; }

 private:
  MotionPreferences* motion_;
  QStackedLayout* stack_;
  QLabel* stage_;
  CatchUpProgress* bar_ = nullptr;
};

// The open-model row's right end: "Cancel" while the model downloads (when
// revealed), "Downloaded" once it is on this computer, else nothing.
class DownloadControl : public QWidget {
  Q_OBJECT
 public:
  DownloadControl(LocalModelEngine& engine, const LocalModel& model, bool revealed, QWidget* parent = nullptr);
  void setRevealed(bool revealed);
  QWidget* cancelButton() const { return cancel_; }
  QWidget* downloadedMark() const { return downloaded_; }

 private:
  void refresh();

  LocalModelEngine& engine_;
  LocalModel model_;
  bool revealed_;
  QWidget* cancel_;
  QWidget* downloaded_;
};

// A small capsule with the first running download (by model id): logo,
// progress and a cancel button. Empty and hidden while nothing downloads.
class DownloadStrip : public QWidget {
  Q_OBJECT
 public:
  explicit DownloadStrip(LocalModelEngine& engine, QWidget* parent = nullptr);
  // The model id shown, empty when none.
  QString modelID() const { return id_; }
  QLabel* textLabel() const { return text_; }
  QAbstractButton* cancelButton() const { return cancel_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void refresh();

  LocalModelEngine& engine_;
  QString id_;
  QWidget* logo_;
  QProgressBar* bar_;
  QLabel* text_;
  QAbstractButton* cancel_;
};

// A model's logo: a rounded tile with its maker's initial (the asset stands
// in for the makers' marks).
class ModelLogo : public QWidget {
  Q_OBJECT
 public:
  ModelLogo(const LocalModel& model, int size, QWidget* parent = nullptr);
  void setModel(const LocalModel& model);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  LocalModel model_;
};

}  // namespace quen
