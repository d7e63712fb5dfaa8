#include "app/Scenes.h"

#include "core/MainThread.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace quen {

Scenes::~Scenes() {
  for (const QPointer<QWidget>& w : std::as_const(windows_)) delete w.data();
}

void Scenes::add(const QString& id, Scene scene) {
  scenes_.insert(id, std::move(scene));
  emit scenesChanged();
}

bool Scenes::open(const QString& id) {
  QUEN_ASSERT_MAIN_THREAD();
  const auto it = scenes_.constFind(id);
  if (it == scenes_.cend()) return false;
  QPointer<QWidget>& window = windows_[id];
  const bool made = !window;
  if (made) {
    window = it->make();
    window->setWindowTitle(it->title);
    window->setObjectName(id);
    if (it->defaultSize.isEmpty())
      window->adjustSize();
    else
      window->resize(it->defaultSize);
    if (decorate_) decorate_(*window);
  }
  window->show();
  if (made) place(*window, it->placement);
  window->raise();
  window->activateWindow();
  return true;
}

void Scenes::place(QWidget& window, Placement placement) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (placement == Placement::system || !screen) return;
  const QRect area = screen->availableGeometry();
  const QSize size = window.frameGeometry().size();
  const int x = area.right() - size.width() + 1;
  const int y = placement == Placement::topTrailing ? area.top() : area.bottom() - size.height() + 1;
  window.move(std::max(area.left(), x), std::max(area.top(), y));
}

QWidget* Scenes::window(const QString& id) const { return windows_.value(id).data(); }

void Scenes::closeWindows(const QString& prefix) {
  for (auto it = windows_.cbegin(); it != windows_.cend(); ++it)
    if (it.key().startsWith(prefix) && it.value() && it.value()->isVisible()) it.value()->close();
}

}  // namespace quen
