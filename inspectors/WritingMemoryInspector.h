#pragma once
// The writing memory window ("writing-memory"): every message the memory
// kept, with a filter; the selected message with where it was written, the
// text its vector embeds, the vector and its closest neighbours by the
// memory's own recall score; deleting a message, copying all as JSON,
// showing the store file, and the query tester in place of the detail.
// Follows the memory live. Main thread only.

#include "memory/WindowEmbedder.h"
#include "memory/WritingMemory.h"

#include <QAbstractListModel>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;

namespace quen {

class StatusDot;
class WritingMemoryQueryTester;

// The samples the filter keeps: `filter` trimmed of spaces and tabs and
// lower-cased, found in "text site title field" lower-cased.
std::vector<WritingSample> filterSamples(const std::vector<WritingSample>& samples, const QString& filter);
// "<n> numbers, length <%.3f>" and the first eight values, "%.4f", joined
// by two blanks, then two blanks and "…".
QString vectorSize(const Vector& v);
QString vectorPreview(const Vector& v);

class WritingSampleModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { IdRole = Qt::UserRole + 1 };
  explicit WritingSampleModel(const WritingMemory& memory, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  void setSamples(std::vector<WritingSample> samples);
  QModelIndex indexOf(RecordId id) const;

 private:
  const WritingMemory& memory_;
  std::vector<WritingSample> samples_;
};

class WritingMemoryInspector : public QWidget {
  Q_OBJECT
 public:
  struct Services {
    WritingMemory* memory = nullptr;
    WindowEmbedder* embedder = nullptr;
    // Shows the store file in the file manager.
    std::function<void(const QString& file)> revealFile;
  };

  explicit WritingMemoryInspector(Services services, QWidget* parent = nullptr);

  std::optional<RecordId> selection() const { return selection_; }
  bool testing() const { return testing_; }
  void setTesting(bool testing);
  // What a tap on a row does: leaves the tester and shows the message.
  void tapRow(RecordId id);

  QLineEdit* filterField() const { return filter_; }
  QListView* list() const { return list_; }
  WritingSampleModel* model() const { return model_; }
  StatusDot* learningPill() const { return learning_; }
  StatusDot* promptPill() const { return prompt_; }
  QLabel* countsLabel() const { return counts_; }
  QLabel* embedderLabel() const { return embedderID_; }
  QLabel* problemLabel() const { return problem_; }
  QLabel* placeholder() const { return placeholder_; }
  QAction* tryAction() const { return try_; }
  QAction* copyAction() const { return copy_; }
  QAction* showStoreAction() const { return showStore_; }
  // The message detail while shown, else null.
  QWidget* detail() const;
  QPushButton* deleteButton() const;
  WritingMemoryQueryTester* tester() const;

 private:
  void refresh();
  void refreshHeader();
  void refreshDetail();
  QWidget* buildDetail(const WritingSample& sample);

  Services services_;
  WritingMemory& memory_;
  std::optional<RecordId> selection_;
  bool testing_ = false;

  StatusDot* learning_;
  StatusDot* prompt_;
  QLabel* counts_;
  QLabel* embedderID_;
  QLabel* problem_;
  QLineEdit* filter_;
  QListView* list_;
  WritingSampleModel* model_;
  QStackedWidget* pane_;
  QLabel* placeholder_;
  QWidget* detail_ = nullptr;
  WritingMemoryQueryTester* tester_ = nullptr;
  QAction* try_;
  QAction* copy_;
  QAction* showStore_;
};

}  // namespace quen
