#pragma once
// How the controller shows what it has: the card next to the caret (ghost
// text, drafts, a notice, the reply hint, the loading card) and the inline
// ghost drawn into the other application's line. The overlay implements it;
// tests use a recording fake. Rectangles are screen coordinates with the
// origin at the bottom left. Main thread only.

#include "records/ContextSource.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace quen {

class SuggestionDisplay {
 public:
  struct Card {
    enum class Kind { ghost, draft, notice, hint, loading };
    Kind kind = Kind::hint;
    QString text;       // ghost: the continuation; draft: the draft; notice: the notice
    int index = 0;      // draft: which of `count` drafts is shown
    int count = 0;
    std::vector<ContextSource> sources;  // ghost and draft
    friend bool operator==(const Card&, const Card&) = default;
  };

  struct InlineGhost {
    QString text;
    std::optional<QRectF> fieldRect;
    std::optional<double> lineLeft;
    std::optional<QFont> font;
    QRectF caretRect;
    std::optional<QColor> textColor;
    bool dark = false;
    bool web = false;
    bool atEnd = false;
  };

  struct Darkness {
    bool dark = false;
    QString how;
  };

  virtual ~SuggestionDisplay() = default;

  virtual void showCard(const Card& card, const std::optional<QRectF>& caretRect,
                        const std::optional<QRectF>& fieldRect) = 0;
  virtual void hideCard() = 0;
  // True when placed and shown; false when the caret geometry does not allow it.
  virtual bool showInline(const InlineGhost& ghost) = 0;
  // The inline panel's frame after the last successful `showInline`.
  virtual QRectF inlineFrame() const = 0;
  virtual void hideInline() = 0;
  // Whether the background behind the caret of the process is dark; `done`
  // is called once, on the main thread.
  virtual void sampleBackground(qint32 pid, const std::optional<QRectF>& caretRect,
                                std::function<void(Darkness)> done) = 0;

  // Shows nothing; `showInline` always declines.
  static SuggestionDisplay& none();
};

}  // namespace quen
