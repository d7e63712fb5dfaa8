#pragma once
// "Try a query": the user describes a place (site or app, window title,
// field label, the text replied to), presses Rank (or Ctrl+Return), and sees
// what the writing memory's recall would pick there, the prompt block those
// picks give, and every embedded message by score. It ignores the memory's
// on and off switches and computes no scores of its own. Main thread only.

#include "memory/WindowEmbedder.h"
#include "memory/WritingMemory.h"

#include <QWidget>

#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace quen {

class PickRow;

class WritingMemoryQueryTester : public QWidget {
  Q_OBJECT
 public:
  static constexpr int allShown = 50;

  WritingMemoryQueryTester(WritingMemory& memory, WindowEmbedder& embedder, QWidget* parent = nullptr);

  // Starts a run with the fields as they are now.
  void rank();
  bool ran() const { return ran_; }
  const std::vector<WritingMemory::Pick>& picks() const { return picks_; }
  const std::vector<WritingMemory::Pick>& all() const { return all_; }

  QLineEdit* siteField() const { return site_; }
  QLineEdit* titleField() const { return title_; }
  QLineEdit* fieldLabelField() const { return fieldLabel_; }
  QPlainTextEdit* replyingToField() const { return replyingTo_; }
  QPushButton* rankButton() const { return rank_; }
  // The results as shown: the headings and texts in order.
  QWidget* results() const { return results_; }
  QStringList resultTexts() const;
  QList<PickRow*> pickRows() const;
  QList<PickRow*> allRows() const;

 signals:
  void ranked();

 private:
  void showResults(std::vector<WritingMemory::Pick> picks, std::vector<WritingMemory::Pick> all);

  WritingMemory& memory_;
  WindowEmbedder& embedder_;
  QLineEdit* site_;
  QLineEdit* title_;
  QLineEdit* fieldLabel_;
  QPlainTextEdit* replyingTo_;
  QPushButton* rank_;
  QVBoxLayout* stack_;
  QWidget* results_ = nullptr;
  std::vector<WritingMemory::Pick> picks_;
  std::vector<WritingMemory::Pick> all_;
  bool ran_ = false;
  quint64 runs_ = 0;  // the newest run; answers of older runs are dropped
};

}  // namespace quen
