#pragma once
// The desktop's copy-and-paste clipboard. The change count moves each time
// the clipboard gets new contents and is read without touching them; the
// contents are read only through the other calls. The real layer is Qt's
// CLIPBOARD selection on X11; platform/sim/ is set by tests. Main thread only.

#include "platform/Workspace.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace quen {

class Clipboard : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  virtual qint64 changeCount() const = 0;
  // The MIME types of the current contents (none when empty).
  virtual QStringList types() = 0;
  virtual QByteArray data(const QString& type) = 0;
  // The plain text of the contents; absent when they have none.
  virtual std::optional<QString> plainText() = 0;
  // The application that owns the contents, when it can be told.
  virtual std::optional<AppWindow> owner() = 0;

  // The type and value a password manager puts beside a secret it copies.
  static QString secretHintType() { return QStringLiteral("x-kde-passwordManagerHint"); }
  static QByteArray secretHintValue() { return QByteArrayLiteral("secret"); }
};

}  // namespace quen
