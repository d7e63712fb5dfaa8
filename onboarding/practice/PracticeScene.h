#pragma once
// The mock conversation above the practice field: Sam's mail, the #team
// channel with Jordan's and Maya's messages, or the assistant's empty
// chat. Drawn, 136 points high, padded 18 left and right and 14 top and
// bottom; it does not scroll. Main thread only.

#include "onboarding/practice/PracticeApp.h"

#include <QWidget>

namespace quen {

class PracticeScene : public QWidget {
  Q_OBJECT
 public:
  explicit PracticeScene(PracticeApp app, QWidget* parent = nullptr);
  PracticeApp app() const { return app_; }

  static constexpr int sceneHeight = 136;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  PracticeApp app_;
};

}  // namespace quen
