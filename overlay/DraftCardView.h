#pragma once
// The small floating cards beside the caret: the hint that Tab asks for
// reply drafts, the card shown while drafts are written, a reply draft with
// its key hints and sources, and a one-line notice. Pure views: they draw
// what they are given and trigger nothing. Main thread only.

#include "overlay/CardParts.h"
#include "records/ContextSource.h"

#include <QString>

#include <vector>

namespace quen {

enum class DraftCardKind { hint, loading, draft, notice };

class DraftCardView : public CardWidget {
  Q_OBJECT
 public:
  DraftCardView(DraftCardKind kind, const QString& text, const QString& alternativeLabel,
                const std::vector<ContextSource>& sources, QWidget* parent = nullptr);

  DraftCardKind kind() const { return kind_; }
  bool smallStyle() const { return kind_ == DraftCardKind::hint || kind_ == DraftCardKind::notice; }
  qreal radius() const { return cardStyle().radius; }

  static constexpr qreal draftTextLimit = 352;
  static constexpr int draftMaxLines = 6;
  static QColor draftInk();    // 22, 22, 26
  static QColor cardFill();    // white at 97 %
  static QColor cardBorder();  // black at 8 %

 private:
  DraftCardKind kind_;
};

}  // namespace quen
