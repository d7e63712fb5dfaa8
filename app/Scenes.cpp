#include "app/Scenes.h"

#include "core/MainThread.h"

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
  if (!window) {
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
  window->raise();
  window->activateWindow();
  return true;
}

QWidget* Scenes::window(const QString& id) const { return windows_.value(id).data(); }

void Scenes::closeWindows(const QString& prefix) {
  for (auto it = windows_.cbegin(); it != windows_.cend(); ++it)
    if (it.key().startsWith(prefix) && it.value() && it.value()->isVisible()) it.value()->close();
}

}  // namespace quen
