#pragma once
// The frame every onboarding step is built from: `StepLayout` puts the
// step's body above a bottom bar with an optional "Back" on the left and
// the step's buttons on the right; `StepTitle` is a step's heading.
// Main thread only.

#include <QList>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;

namespace quen {

class QuietButton;

class StepLayout : public QWidget {
  Q_OBJECT
 public:
  // No `onBack`: no Back button. `content` and `actions` become children.
  StepLayout(std::function<void()> onBack, QWidget* content, const QList<QWidget*>& actions,
             QWidget* parent = nullptr);

  QuietButton* backButton() const { return back_; }
  QWidget* content() const { return content_; }
  QHBoxLayout* actionRow() const { return row_; }

 private:
  QuietButton* back_ = nullptr;
  QWidget* content_;
  QHBoxLayout* row_;
};

// The title over the subtitle, both wrapped to as many lines as they need.
// It is as wide as its longer text unwrapped, at most its maximum width,
// and as tall as the two need at the width it is given, so a column that
// centres it gives it the height of all its lines.
class StepTitle : public QWidget {
  Q_OBJECT
 public:
  // `title` may carry inline styling as rich text (e.g. an <i> part); an
  // empty `subtitle` shows none. `alignment` is Qt::AlignHCenter or
  // Qt::AlignLeft.
  StepTitle(const QString& title, const QString& subtitle = {}, Qt::Alignment alignment = Qt::AlignHCenter,
            QWidget* parent = nullptr);

  QLabel* titleLabel() const { return title_; }
  QLabel* subtitleLabel() const { return subtitle_; }
  void setSubtitle(const QString& subtitle);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

  static constexpr int spacing = 10;

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  int preferredWidth() const;
  void place();

  QLabel* title_;
  QLabel* subtitle_;
};

}  // namespace quen
