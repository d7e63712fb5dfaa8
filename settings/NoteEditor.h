#pragma once
// The multi-line note editors of the Memory panel (About me and the style
// note) and the limit they share: 400 characters as the user sees them
// (grapheme clusters). Main thread only.

#include "settings/PanelText.h"

#include <QString>

#include <functional>

class QPlainTextEdit;

namespace quen {

inline constexpr int noteCharacterLimit = 400;

// When `text` has more than 400 characters, calls `set` with its first 400;
// otherwise does nothing.
void limitText(const QString& text, const std::function<void(const QString&)>& set);

// A plain-text editor on a paper rounded rectangle with a hairline edge,
// 8 points of padding and at least 88 points high, kept equal to a text
// held elsewhere: typing calls `write` at once, and `showText` puts a changed
// outside value into the editor (the caret then goes to the end).
class NoteEditor : public OutlinedBox {
 public:
  NoteEditor(std::function<void(const QString&)> write, QWidget* parent = nullptr);

  void showText(const QString& text);
  QString text() const;
  QPlainTextEdit* editor() const { return editor_; }

 private:
  QPlainTextEdit* editor_;
  std::function<void(const QString&)> write_;
  bool showing_ = false;
};

}  // namespace quen
