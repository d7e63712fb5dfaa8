#pragma once
// A desktop-test fixture for focus snapshots of real applications.

#include "context/FocusSnapshot.h"
#include "context/FontMatch.h"
#include "platform/linux/testing/DesktopTest.h"

#include <gtest/gtest.h>

namespace quen {

class SnapshotDesktopTest : public DesktopTest {
 protected:
  std::optional<FocusSnapshot> capture() { return FocusSnapshot::capture(*ax, *workspace, &fonts); }

  // Waits until a capture shows `value` with the caret at `caret`.
  std::optional<FocusSnapshot> captureWhen(const QString& value, qsizetype caret) {
    std::optional<FocusSnapshot> s;
    DesktopSession::waitFor([&] {
      s = capture();
      return s && s->value == value && s->caret == caret;
    });
    return s;
  }

  static void expectCaretInField(const FocusSnapshot& s) {
    ASSERT_TRUE(s.caretRect) << s.caretSource.toStdString();
    ASSERT_TRUE(s.fieldRect);
    const QRectF grown = s.fieldRect->adjusted(-1, -1, 1, 1);
    EXPECT_TRUE(grown.contains(s.caretRect->topLeft()) && grown.contains(s.caretRect->bottomLeft()))
        << "caret " << s.caretRect->x() << "," << s.caretRect->y() << " field " << s.fieldRect->x() << ","
        << s.fieldRect->y() << " " << s.fieldRect->width() << "x" << s.fieldRect->height();
    EXPECT_GT(s.caretRect->height(), 5);
  }

  FontMatch fonts;
};

}  // namespace quen
