#pragma once
// The clipboard over Qt's CLIPBOARD selection. The change count is our own
// count of Qt's change notices (X11 selection-owner changes), so counting
// never reads the contents. The owner is the process that holds the
// selection on the X server, described by the workspace. Needs a
// QGuiApplication; main thread only.

#include "platform/Clipboard.h"

#include <memory>

namespace quen {

class X11Workspace;

class QtClipboard : public Clipboard {
  Q_OBJECT
 public:
  explicit QtClipboard(X11Workspace& workspace, QObject* parent = nullptr);
  ~QtClipboard() override;

  qint64 changeCount() const override { return count_; }
  QStringList types() override;
  QByteArray data(const QString& type) override;
  std::optional<QString> plainText() override;
  std::optional<AppWindow> owner() override;

 private:
  X11Workspace& workspace_;
  qint64 count_ = 0;
  struct Display;
  std::unique_ptr<Display> display_;
};

}  // namespace quen
