#pragma once
// The application's windows by identifier ("popup", and those that later
// parts register: "settings", "log", ...). A window is made on its first
// opening and kept; opening it again brings it to the front. Every window
// carries the menu commands, so their shortcuts work in it. Main thread only.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>

namespace quen {

class Scenes : public QObject {
  Q_OBJECT
 public:
  // Where a window first opens in the screen's work area.
  enum class Placement { system, topTrailing, bottomTrailing };
  struct Scene {
    QString title;
    std::function<QWidget*()> make;  // the window, owned by the scenes from then on
    QSize defaultSize;               // empty: sized to its content
    Placement placement = Placement::system;
  };

  using QObject::QObject;
  ~Scenes() override;

  void add(const QString& id, Scene scene);
  bool has(const QString& id) const { return scenes_.contains(id); }
  // Makes (once), shows and raises the window; false for an unknown id.
  bool open(const QString& id);
  // The window when it was made; null otherwise.
  QWidget* window(const QString& id) const;
  // Closes every open window whose identifier begins with `prefix`.
  void closeWindows(const QString& prefix);

  // Called with every window the scenes make.
  void setDecorate(std::function<void(QWidget&)> decorate) { decorate_ = std::move(decorate); }

 signals:
  void scenesChanged();

 private:
  static void place(QWidget& window, Placement placement);

  QHash<QString, Scene> scenes_;
  QHash<QString, QPointer<QWidget>> windows_;
  std::function<void(QWidget&)> decorate_;
};

}  // namespace quen
