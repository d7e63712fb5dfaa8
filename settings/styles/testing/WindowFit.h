#pragma once
// A check that a laid-out window shows everything it holds: every label's
// text has the room it needs (its lines' height and its width; elided or
// truncated text counts as cut unless the caller allows it) and a text drawn
// on its own box (a "textBox" property) is not a line or more taller than
// its text; no shown child lies
// outside its parent (a scroll area's content may pass its viewport unless
// the caller says the window needs no scrolling); no two shown siblings
// that layouts place overlap (a card's shadow room excepted). Children a
// parent places by hand (sky, badges, slide transitions) may overlap.
// Main thread only.

#include <QString>
#include <QStringList>

class QWidget;

namespace quen {

struct FitOptions {
  // Labels made to cut long text with an ellipsis (`ElidedLabel`, the
  // cards' `TextBlock`) may do so: for texts longer than any real one.
  bool allowElision = false;
  // Every text and button lies inside the scroll areas' viewports: the
  // window shows it all at its size.
  bool noScrolling = false;
};

// Every fault found under `root`, one line each naming the widgets by
// their class, object name and text.
QStringList fitFaults(const QWidget& root, const FitOptions& options = {});

// Lays `root` out (events processed) and adds a test failure for each
// fault, naming `state`.
void expectFits(QWidget& root, const QString& state, const FitOptions& options = {});

}  // namespace quen
