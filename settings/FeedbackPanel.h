#pragma once
// The feedback panel: a note editor (the draft, kept while the window
// lives), "Send" (or "Sending…", disabled while a note is on its way), and
// the store's status line, shared with the popup. The draft is emptied
// only when the note was delivered. Main thread only.

#include <QWidget>

class QLabel;
class QPlainTextEdit;

namespace quen {

class AppStore;
class PrimaryPill;

class FeedbackPanel : public QWidget {
  Q_OBJECT
 public:
  explicit FeedbackPanel(AppStore& store, QWidget* parent = nullptr);

  QString draft() const;
  QPlainTextEdit* editor() const { return editor_; }
  QWidget* placeholder() const { return placeholder_; }
  PrimaryPill* sendButton() const { return send_; }
  QLabel* statusLabel() const { return status_; }
  QLabel* introLabel() const { return intro_; }

 private:
  void send();
  void refresh();

  AppStore& store_;
  QPlainTextEdit* editor_;
  QWidget* placeholder_;
  PrimaryPill* send_;
  QLabel* status_;
  QLabel* intro_;
};

}  // namespace quen
