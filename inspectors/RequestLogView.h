#pragma once
// The request log window ("log"): a status strip (Accessibility, key tap,
// screen text, activity log with its folder and inspector, calendar, the
// last check, clearing), the requests newest first on the left with a
// coloured status dot, and the selected request in full on the right. The
// toolbar follows new requests, keeps the window on top, pauses recording
// and clears the log (also Ctrl+K). The window reads the log live; the log
// keeps recording while it is closed.
//
// The persisted switches live in the user defaults: "requestLogFollowLatest"
// and "requestLogOnTop" (absent: on), "requestLogCollapsed",
// "screenContextEnabled" (absent: on), "activityLogEnabled" (absent: off).
// They are read again whenever the window is activated, so changes made
// elsewhere show here. Main thread only.

#include "inspectors/LogWindowParts.h"
#include "records/RequestLog.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QAction;
class QLabel;
class QListView;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolBar;

namespace quen {

class DotButton;
class ElidedLabel;
class RequestDetail;
class StatusDot;

// The requests of a log as list rows, newest first.
class RequestListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role {
    IdRole = Qt::UserRole + 1,
    DotColorRole = RowRole::dot,    // QColor: orange pending, green done, red failed
    TimeRole = RowRole::time,       // started: hours, minutes, seconds in the locale
    ModeRole = RowRole::tag,        // "complete" or "draft"
    DurationRole = RowRole::trailing,  // "<ms> ms", or empty while unknown
    HostRole = RowRole::title,      // host, or "—"
    PreviewRole = RowRole::text,    // first suggestion, error, "waiting…" or "no suggestion"
  };

  explicit RequestListModel(RequestLog& log, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QModelIndex indexOf(const QUuid& id) const;
  void reload();

 private:
  RequestLog& log_;
  std::vector<LogEntry> rows_;
};

class RequestLogView : public QWidget {
  Q_OBJECT
 public:
  struct Services {
    RequestLog* log = nullptr;  // the shared log when null
    // Whether screen capture works, and the ask for it; when null, the
    // context reader's consent and its `requestScreenAccess`.
    std::function<bool()> screenRecordingGranted;
    std::function<void()> requestScreenRecordingAccess;
    // Re-reads "activityLogEnabled" and starts or stops the capture.
    std::function<void()> refreshActivityLog;
    QString activityFolder;
    // The calendar connector is on and its calendars are readable.
    std::function<bool()> calendarOn;
    // Asks for Accessibility and opens its settings.
    std::function<void()> openAccessibilitySettings;
    std::function<void(const QUrl&)> openUrl;
    // Runs the activity inspector; `done` (on the main thread, bound to
    // `context`) gets none on success or the message for the status line.
    std::function<void(QObject* context, std::function<void(std::optional<QString>)> done)> openInspector;
  };

  explicit RequestLogView(Services services, QWidget* parent = nullptr);

  std::optional<QUuid> selection() const { return selection_; }
  void select(const std::optional<QUuid>& id);
  bool followLatest() const;
  bool onTop() const;
  bool inspecting() const { return inspecting_; }

  // The parts a person (or a test) works with.
  QListView* list() const { return list_; }
  RequestListModel* model() const { return model_; }
  QLabel* emptyText() const { return empty_; }
  QAction* followAction() const { return follow_; }
  QAction* onTopAction() const { return onTop_; }
  QAction* pauseAction() const { return pause_; }
  QAction* clearAction() const { return clear_; }
  QPushButton* stripClearButton() const { return stripClear_; }
  QPushButton* accessibilityButton() const { return axButton_; }
  QPushButton* showButton() const { return show_; }
  QPushButton* inspectButton() const { return inspect_; }
  DotButton* screenButton() const { return screen_; }
  DotButton* activityButton() const { return activity_; }
  StatusDot* accessibilityDot() const { return axDot_; }
  StatusDot* tapDot() const { return tapDot_; }
  StatusDot* calendarDot() const { return calendarDot_; }
  ElidedLabel* lastCheckLabel() const { return lastCheck_; }
  QLabel* placeholder() const { return placeholder_; }
  RequestDetail* detail() const { return detail_; }
  QScrollArea* detailScroll() const { return detailScroll_; }
  bool showingDetail() const;

 public slots:
  // Redraws the status strip (the app calls it when a permission or the
  // calendar changes).
  void refreshStrip();
  void clearLog();

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void buildToolbar(QToolBar& bar);
  QWidget* buildStrip();
  void entriesChanged();
  void refreshDetail(bool fromTop);
  void scrollToNewest();
  void applyWindowLevel();
  void inspect();

  Services services_;
  RequestLog& log_;
  std::optional<QUuid> selection_;
  std::optional<QUuid> newest_;
  bool inspecting_ = false;

  RequestListModel* model_;
  QListView* list_;
  QLabel* empty_;
  QAction* follow_;
  QAction* onTop_;
  QAction* pause_;
  QAction* clear_;
  StatusDot* axDot_;
  StatusDot* tapDot_;
  DotButton* screen_;
  DotButton* activity_;
  QPushButton* show_;
  QPushButton* inspect_;
  StatusDot* calendarDot_;
  ElidedLabel* lastCheck_;
  QPushButton* stripClear_;
  QPushButton* axButton_;
  QStackedWidget* pane_;
  QLabel* placeholder_;
  QScrollArea* detailScroll_;
  RequestDetail* detail_;
  std::optional<QUuid> shownId_;
};

}  // namespace quen
