#pragma once
// The suggested continuation as a small white chip beside the caret: the
// text, the sources it drew on and a "Tab" key cap. Main thread only.

#include "overlay/CardParts.h"
#include "records/ContextSource.h"

#include <vector>

namespace quen {

class TextBlock;

class GhostLine : public CardWidget {
  Q_OBJECT
 public:
  GhostLine(const QString& text, const std::vector<ContextSource>& sources, QWidget* parent = nullptr);

  const TextBlock& textBlock() const { return *text_; }

  static constexpr qreal textLimit = 420;
  static constexpr int maxLines = 2;
  static constexpr qreal fontSize = 13;

 private:
  TextBlock* text_;
};

}  // namespace quen
