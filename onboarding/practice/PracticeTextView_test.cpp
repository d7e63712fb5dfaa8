#include "onboarding/practice/PracticeTextView.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace quen {
namespace {

TEST(PracticeTextViewTest, OutsideTextPutsTheCaretAtTheEndAndIsNotReported) {
  PracticeTextView field;
  QStringList edits;
  QObject::connect(&field, &PracticeTextView::edited, [&](const QString& t) { edits << t; });
  field.setText("Hi Sam, see you Friday.");
  EXPECT_EQ(field.text(), "Hi Sam, see you Friday.");
  EXPECT_EQ(field.textCursor().position(), 23);
  EXPECT_TRUE(edits.isEmpty());

  // The same text again leaves the caret where the user put it.
  QTextCursor c = field.textCursor();
  c.setPosition(3);
  field.setTextCursor(c);
  field.setText("Hi Sam, see you Friday.");
  EXPECT_EQ(field.textCursor().position(), 3);

  // Typing reports the whole text on every change, caret where typed.
  QTest::keyClicks(&field, "yo");
  EXPECT_EQ(edits, (QStringList{"Hi ySam, see you Friday.", "Hi yoSam, see you Friday."}));
  EXPECT_EQ(field.textCursor().position(), 5);
  // An outside text is still undoable as one step.
  field.setText("Other");
  field.undo();
  EXPECT_EQ(field.text(), "Hi yoSam, see you Friday.");
}

TEST(PracticeTextViewTest, RichTextIsPastedPlain) {
  PracticeTextView field;
  auto* copied = new QMimeData;
  copied->setHtml("<b>bold</b> words");
  copied->setText("bold words");
  QApplication::clipboard()->setMimeData(copied);
  field.paste();
  EXPECT_EQ(field.text(), "bold words");
  EXPECT_FALSE(field.document()->toHtml().contains("font-weight:700"));
}

TEST(PracticeTextViewTest, AFocusTickTakesTheFocusOnceOnTheNextTurn) {
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* other = new QLineEdit(&window);
  auto* field = new PracticeTextView(&window);
  column->addWidget(other);
  column->addWidget(field);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  other->setFocus();
  EXPECT_EQ(field->focusTick(), -1);

  field->setFocusTick(0);  // the first value always focuses
  EXPECT_EQ(window.focusWidget(), other);  // not before the next turn
  QCoreApplication::processEvents();
  EXPECT_EQ(window.focusWidget(), field);

  other->setFocus();
  field->setFocusTick(0);  // the same value: nothing
  QCoreApplication::processEvents();
  EXPECT_EQ(window.focusWidget(), other);
  field->setFocusTick(1);
  QCoreApplication::processEvents();
  EXPECT_EQ(window.focusWidget(), field);

  // A field that is not on screen ignores the request.
  PracticeTextView hidden;
  hidden.setFocusTick(0);
  QCoreApplication::processEvents();
  EXPECT_FALSE(hidden.hasFocus());
}

}  // namespace
}  // namespace quen
