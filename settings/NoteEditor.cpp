#include "settings/NoteEditor.h"

#include "core/TextUnits.h"
#include "settings/styles/Palette.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QVBoxLayout>

namespace quen {

void limitText(const QString& text, const std::function<void(const QString&)>& set) {
  if (graphemeCount(text) > noteCharacterLimit) set(graphemePrefix(text, noteCharacterLimit));
}

NoteEditor::NoteEditor(std::function<void(const QString&)> write, QWidget* parent)
    : OutlinedBox(Palette::paper(), 12, parent), write_(std::move(write)) {
  auto* inside = new QVBoxLayout(this);
  inside->setContentsMargins(8, 8, 8, 8);
  editor_ = new QPlainTextEdit(this);
  editor_->setFont(uiFont(15));
  editor_->setFrameShape(QFrame::NoFrame);
  editor_->viewport()->setAutoFillBackground(false);
  editor_->setBackgroundVisible(false);
  editor_->setMinimumHeight(88 - 16);
  editor_->setTabChangesFocus(true);
  inside->addWidget(editor_);
  connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
    if (!showing_ && write_) write_(editor_->toPlainText());
  });
}

void NoteEditor::showText(const QString& text) {
  if (editor_->toPlainText() == text) return;
  showing_ = true;
  editor_->setPlainText(text);
  editor_->moveCursor(QTextCursor::End);
  showing_ = false;
}

QString NoteEditor::text() const { return editor_->toPlainText(); }

}  // namespace quen
