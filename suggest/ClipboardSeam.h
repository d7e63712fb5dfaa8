#pragma once
// The clipboard connector as the store reaches it.

#include "context/ClipboardConnector.h"
#include "suggest/StoreSeams.h"

namespace quen {

class ClipboardSeam : public ClipboardContext {
 public:
  explicit ClipboardSeam(ClipboardConnector& connector) : connector_(connector) {}
  QString contextBlock(const QString& nearby) override { return connector_.contextBlock(nearby); }
  bool wasUsed(const QStringList& suggestions, const QString& before, const QString& after) override {
    return connector_.wasUsed(suggestions, before, after);
  }
  QString copiedFromName() const override { return connector_.copiedFromName(); }

 private:
  ClipboardConnector& connector_;
};

}  // namespace quen
