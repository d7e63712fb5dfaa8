#pragma once
// The Memory panel's About tab: a few facts about the user in the store's
// About me text, held to 400 characters, with a counter and a Save button.
// The text lives in the store; only Save (or another save of the store)
// writes it to disk. Main thread only.

#include <QWidget>

class QLabel;

namespace quen {

class AppStore;
class NoteEditor;
class SmallPrimaryPill;

class AboutTab : public QWidget {
  Q_OBJECT
 public:
  explicit AboutTab(AppStore& store, QWidget* parent = nullptr);

  NoteEditor* editor() const { return editor_; }
  QLabel* counter() const { return counter_; }
  SmallPrimaryPill* saveButton() const { return save_; }

 private:
  void refresh();

  AppStore& store_;
  NoteEditor* editor_;
  QLabel* counter_;
  SmallPrimaryPill* save_;
};

}  // namespace quen
