#pragma once
// The training log window ("training-log"): every recorded visit read back
// from the log's files, newest first, with a text filter, summary counts and
// whether recording is on; the selected visit in full on the right. The
// toolbar reads the files again, copies the selected visit as JSON, opens
// the log's folder and deletes the whole log. Files are read on a worker
// thread; everything else runs on the main thread.

#include "inspectors/LogWindowParts.h"
#include "records/TrainingLog.h"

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
class QMessageBox;
class QStackedWidget;

namespace quen {

class StatusDot;
class TrainingVisitDetail;

// The visits of the list after the filter: `filter` trimmed of spaces and
// tabs and lower-cased, found in "site finalText ending" lower-cased.
std::vector<TrainingVisit> filterVisits(const std::vector<TrainingVisit>& visits, const QString& filter);

struct VisitCounts {
  qint64 visits = 0;
  qint64 sent = 0;
  qint64 withSuggestions = 0;
  qint64 withAccept = 0;  // of those with suggestions
};
VisitCounts countVisits(const std::vector<TrainingVisit>& visits);
QString countsLine(const VisitCounts& counts, qint64 bytes);

// The visit as the log encodes it, parsed and written again indented with
// sorted keys and every "/" escaped; none when it cannot be encoded.
std::optional<QString> visitJSON(const TrainingVisit& visit);

class TrainingVisitModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role {
    IdRole = Qt::UserRole + 1,
    TimeRole = RowRole::time,        // abbreviated month, day, hours, minutes, seconds
    EndingRole = RowRole::tag,       // `ending` as it stands
    CountsRole = RowRole::trailing,  // "<n> shown · <m> taken"
    SiteRole = RowRole::title,       // `site`, or "—"
    TextRole = RowRole::text,        // `finalText`, or "(nothing written)"
  };
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  void setVisits(std::vector<TrainingVisit> visits);
  QModelIndex indexOf(const QString& id) const;

 private:
  std::vector<TrainingVisit> visits_;
};

class TrainingLogInspector : public QWidget {
  Q_OBJECT
 public:
  struct Services {
    TrainingLog* log = nullptr;  // the shared log when null
    std::function<void(const QUrl&)> openUrl;
    // Deletes the log's files; the log's own `deleteAll` when empty.
    std::function<void()> deleteFiles;
  };

  explicit TrainingLogInspector(Services services, QWidget* parent = nullptr);

  // Starts reading the files (also what "Reload" does).
  void load();
  bool loading() const { return loading_; }
  const std::vector<TrainingVisit>& visits() const { return visits_; }
  std::optional<QString> selection() const { return selection_; }
  void select(const std::optional<QString>& id);

  QLineEdit* filterField() const { return filter_; }
  QListView* list() const { return list_; }
  TrainingVisitModel* model() const { return model_; }
  StatusDot* recordingDot() const { return recording_; }
  QLabel* countsLabel() const { return counts_; }
  QLabel* placeholder() const { return placeholder_; }
  TrainingVisitDetail* detail() const;
  QAction* reloadAction() const { return reload_; }
  QAction* copyAction() const { return copy_; }
  QAction* showFilesAction() const { return showFiles_; }
  QAction* deleteAllAction() const { return deleteAll_; }
  // After the confirmation: deletes every file and reads again what is left.
  void deleteAll();
  void copySelected();
  // The confirmation while it is shown, else null.
  QMessageBox* confirmation() const { return confirm_; }

 protected:
  // Each showing reads the files again.
  void showEvent(QShowEvent* event) override;

 signals:
  // A load finished and the list shows its result.
  void loaded();

 private:
  void refresh();
  void refreshHeader();
  void refreshDetail();

  Services services_;
  TrainingLog& log_;
  std::vector<TrainingVisit> visits_;
  std::optional<QString> selection_;
  bool loading_ = false;
  quint64 loadGeneration_ = 0;

  StatusDot* recording_;
  QLabel* counts_;
  QLineEdit* filter_;
  QListView* list_;
  TrainingVisitModel* model_;
  QStackedWidget* pane_;
  QLabel* placeholder_;
  TrainingVisitDetail* detail_ = nullptr;
  QAction* reload_;
  QAction* copy_;
  QAction* showFiles_;
  QAction* deleteAll_;
  QMessageBox* confirm_ = nullptr;
};

}  // namespace quen
