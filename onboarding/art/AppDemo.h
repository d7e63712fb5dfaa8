#pragma once
// The looping demo of the welcome step: in a small mock window of Mail,
// Slack and Claude in turn, a reply is typed character by character, the
// rest of the sentence shows after it in grey, the drawn Tab key goes down
// and the grey text turns to ink. Under the window a row names the three
// and highlights the one on show. Every text is built in; it calls nothing
// of the suggestion machinery. It plays while on screen; with reduced
// motion it shows the first scene's still picture.
// Main thread only.

#include "onboarding/art/Motion.h"

#include <QMap>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

namespace quen {

class AppDemo : public QWidget {
  Q_OBJECT
 public:
  enum class Kind { mail = 0, slack = 1, chat = 2 };
  static constexpr std::array<Kind, 3> allKinds{Kind::mail, Kind::slack, Kind::chat};
  static std::optional<Kind> kindFromRaw(int raw);
  static Kind next(Kind kind) { return static_cast<Kind>((static_cast<int>(kind) + 1) % 3); }
  // "mail", "slack" or "chat": the name of the kind's icon.
  static QString iconName(Kind kind);

  struct Scene {
    QString name;   // the application's name
    QString typed;  // what the person types
    QString ghost;  // the suggested rest, starting with a space
  };
  static QMap<Kind, Scene> defaultScenes();

  // `draw(lo, hi)` gives a whole number from lo to hi inclusive for each
  // typing pause; by default the system's random source.
  explicit AppDemo(ArtOptions options = {}, std::function<int(int, int)> draw = {}, QWidget* parent = nullptr);

  const QMap<Kind, Scene>& scenes() const { return scenes_; }
  Kind kind() const { return kind_; }
  int shown() const { return shown_; }
  bool showGhost() const { return showGhost_; }
  bool accepted() const { return accepted_; }
  bool tabDown() const { return tabDown_; }
  // The caret follows the typing and stays until the ghost shows.
  bool caretShown() const;
  bool playing() const { return runner_.running(); }

  static constexpr qreal demoWidth = 600;
  static constexpr qreal rowGap = 12;
  static constexpr qreal titleBarHeight = 32;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  struct Look;
  Script play();
  // Paints (or with a null painter only measures) the scene of `kind`;
  // returns its height at `width`.
  qreal paintScene(QPainter* p, Kind kind, const Look& look, QPointF at, qreal width) const;
  Look lookNow() const;
  qreal windowHeight(Kind kind, const Look& look, qreal width) const;
  void paintTitleBar(QPainter& p, const QRectF& bar) const;
  void paintAppRow(QPainter& p, qreal top) const;
  bool moving() const;
  void setKindTo(Kind kind, const Animation& animation);

  QMap<Kind, Scene> scenes_;
  ArtOptions options_;
  std::function<int(int, int)> draw_;
  Kind kind_ = Kind::mail;
  Kind fadingFrom_ = Kind::mail;
  int shown_ = 0;
  bool showGhost_ = false;
  bool accepted_ = false;
  bool tabDown_ = false;
  Glide ghostIn_{0};     // the ghost and the hint fade in
  Glide acceptedIn_{0};  // the ghost darkens to ink
  Glide tabIn_{0};       // the key goes down
  Glide switchIn_{1};    // the old scene fades out, the new one in
  std::array<Glide, 3> emphasis_{Glide(1), Glide(0), Glide(0)};
  ScriptRunner runner_;
  FrameTicker ticker_;
};

}  // namespace quen
