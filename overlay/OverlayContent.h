#pragma once
// What the ghost overlay shows next to the caret. Value type.

#include "records/ContextSource.h"

#include <QString>

#include <vector>

namespace quen {

struct OverlayContent {
  enum class Kind { ghost, draft, notice, hint, loading };

  Kind kind = Kind::hint;
  QString text;              // ghost: the continuation; draft: the draft; notice: the notice
  QString alternativeLabel;  // draft only: "Alt↑↓ 2/3", or empty
  std::vector<ContextSource> sources;  // ghost and draft only

  static OverlayContent ghost(const QString& text, std::vector<ContextSource> sources = {});
  static OverlayContent draft(const QString& text, const QString& alternativeLabel,
                              std::vector<ContextSource> sources = {});
  static OverlayContent notice(const QString& text);
  static OverlayContent hint();
  static OverlayContent loading();

  // The label naming the other drafts: "Alt↑↓ " with the draft's number
  // (`index` counts from 0, the label from 1), "/" and `count`; empty for
  // fewer than two drafts.
  static QString alternativeLabelFor(int index, int count);
  // A continuation as the ghost line shows it: each line break as " ⏎ ".
  static QString ghostText(const QString& continuation);

  friend bool operator==(const OverlayContent&, const OverlayContent&) = default;
};

}  // namespace quen
