#include "onboarding/practice/PracticeTextView.h"

#include "settings/styles/Palette.h"

#include <QMimeData>
#include <QPointer>
#include <QTextCursor>
#include <QTimer>

namespace quen {

PracticeTextView::PracticeTextView(QWidget* parent) : QPlainTextEdit(parent) {
  setFont(uiFont(fontSize));
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setViewportMargins(insetX, insetY, insetX, insetY);
  document()->setDocumentMargin(0);
  setUndoRedoEnabled(true);
  setTabChangesFocus(false);
  setAutoFillBackground(false);
  viewport()->setAutoFillBackground(false);
  setAttribute(Qt::WA_TranslucentBackground);
  QPalette pal = palette();
  pal.setColor(QPalette::Text, Palette::ink());
  pal.setColor(QPalette::Base, Qt::transparent);
  pal.setColor(QPalette::Window, Qt::transparent);
  setPalette(pal);
  setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
  setAccessibleName(QStringLiteral("Your message"));
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    if (!applying_) emit edited(toPlainText());
  });
}

void PracticeTextView::setText(const QString& text) {
  if (toPlainText() == text) return;
  // Replaced through a cursor, not setPlainText, so undo history is kept.
  applying_ = true;
  QTextCursor cursor(document());
  cursor.select(QTextCursor::Document);
  cursor.insertText(text);
  applying_ = false;
  cursor.movePosition(QTextCursor::End);
  setTextCursor(cursor);
}

void PracticeTextView::setFocusTick(int tick) {
  if (tick == focusTick_) return;
  focusTick_ = tick;
  QTimer::singleShot(0, this, [self = QPointer<PracticeTextView>(this)] {
    if (self && self->isVisible()) self->setFocus(Qt::OtherFocusReason);
  });
}

void PracticeTextView::insertFromMimeData(const QMimeData* source) {
  // Plain text only, whatever was copied.
  if (source != nullptr && source->hasText()) insertPlainText(source->text());
}

}  // namespace quen
