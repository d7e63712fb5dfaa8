#pragma once
// The practice box of the try-it step: a small mock window of one practice
// application (tabs, conversation, reply field, key footer) whose field
// asks the shared store for real suggestions, as any other field's would.
// After a pause in typing it requests a continuation of the whole text,
// shows it as grey ghost text after the typed text, lets it be typed
// through, taken with Tab, cycled with Alt+Down/Up or dropped with Escape;
// a taken suggestion is recorded by the store and tells the onboarding.
//
// While on screen it names the current place "Quenbrook setup" and watches
// the application's key presses before the field sees them (only while
// the onboarding window has the keyboard). Main thread only.

#include "core/Clock.h"
#include "onboarding/practice/PracticeApp.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <optional>

class QKeyEvent;

namespace quen {

class AppStore;
class PracticeHost;
class PracticeTextView;
class PracticeKeyTop;

class PracticeEmail : public QWidget {
  Q_OBJECT
 public:
  PracticeEmail(AppStore& store, PracticeHost& host, PracticeApp app, Clock& clock = Clock::system(),
                QWidget* parent = nullptr);
  ~PracticeEmail() override;

  PracticeApp app() const { return app_; }
  QString text() const { return text_; }
  QString ghost() const { return ghost_; }
  QStringList options() const { return options_; }
  int index() const { return index_; }
  bool tabLit() const { return tabLit_; }
  bool monitoring() const { return monitoring_; }
  bool requestPending() const { return pending_ != 0; }
  int focusTick() const { return focusTick_; }
  PracticeTextView* field() const { return field_; }
  // The tab buttons in case order.
  QList<QWidget*> tabs() const { return tabs_; }

  // What is left of `ghost` when the text went from `before` to `after`:
  // the ghost without its first character when exactly that character was
  // added at the end; none when the edit was anything else.
  static std::optional<QString> typedThrough(const QString& before, const QString& after, const QString& ghost);
  // 60 ms after a space or a punctuation character, else 220 ms.
  static std::chrono::milliseconds pauseBefore(const QString& text);

  static constexpr std::chrono::milliseconds tabLitTime{180};
  static constexpr int editingHeight = 110;
  static constexpr qreal cardRadius = 18;

  // The operations, as the key handling and the field run them.
  void textChanged(const QString& newText);
  void acceptGhost();
  void cycleOption(int delta);
  void dismissGhost();
  // True when the key is swallowed.
  bool handleKeyDown(const QKeyEvent& event);

 signals:
  // A tab was clicked: the page shows that application.
  void appPicked(PracticeApp app);
  void ghostChanged();
  // A suggestion was taken (after the host was told).
  void suggestionTaken();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  class GhostLayer;
  void requestSuggestion(quint64 serial, const QString& captured);
  void growGhost(const QString& partial, const QString& captured);
  void cancelPending() { pending_ = 0; }
  void setGhost(const QString& ghost);
  void installKeyMonitor();
  void removeKeyMonitor();
  void requestFocus();
  void setTabLit(bool lit);
  QRectF cardRect() const;

  AppStore& store_;
  PracticeHost& host_;
  PracticeApp app_;
  Clock& clock_;
  QString text_;
  QString ghost_;
  QStringList options_;
  int index_ = 0;
  bool tabLit_ = false;
  bool monitoring_ = false;
  quint64 pending_ = 0;  // serial of the live request task, 0 when none
  quint64 nextSerial_ = 0;
  int focusTick_ = 0;

  QList<QWidget*> tabs_;
  QWidget* tabStrip_ = nullptr;
  PracticeTextView* field_ = nullptr;
  GhostLayer* ghostLayer_ = nullptr;
  PracticeKeyTop* tabKey_ = nullptr;
};

}  // namespace quen
