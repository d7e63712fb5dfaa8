#pragma once
// A clipboard that tests fill by hand.

#include "platform/Clipboard.h"

#include <QMap>

namespace quen {

class SimClipboard : public Clipboard {
  Q_OBJECT
 public:
  using Clipboard::Clipboard;

  struct Contents {
    std::optional<QString> text;
    QMap<QString, QByteArray> extra;  // other types with their data
    std::optional<AppWindow> owner;
  };
  // New contents: the change count moves.
  void copy(Contents contents);
  void copyText(const QString& text) { copy({text, {}, std::nullopt}); }
  // How often the contents were read (types, data or text).
  int reads() const { return reads_; }

  qint64 changeCount() const override { return count_; }
  QStringList types() override;
  QByteArray data(const QString& type) override;
  std::optional<QString> plainText() override;
  std::optional<AppWindow> owner() override { return contents_.owner; }

 private:
  qint64 count_ = 0;
  int reads_ = 0;
  Contents contents_;
};

}  // namespace quen
