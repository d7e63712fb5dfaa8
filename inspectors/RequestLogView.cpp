#include "inspectors/RequestLogView.h"

#include "context/ContextReader.h"
#include "inspectors/LogWindowParts.h"
#include "settings/PanelText.h"
#include "inspectors/RequestDetail.h"
#include "records/UserDefaults.h"
#include "settings/styles/Palette.h"
#include "settings/styles/Shapes.h"

#include <QAction>
#include <QDir>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <cmath>

namespace quen {

namespace {

const QString kFollow = QStringLiteral("requestLogFollowLatest");
const QString kOnTop = QStringLiteral("requestLogOnTop");
const QString kScreen = ContextReader::screenContextKey();
const QString kActivity = QStringLiteral("activityLogEnabled");

QColor lit() { return QColor(52, 199, 89); }
QColor unlit() { return QColor(255, 59, 48); }

QColor statusColor(LogEntry::Status status) {
  switch (status) {
    case LogEntry::Status::pending: return QColor(255, 149, 0);
    case LogEntry::Status::done: return lit();
    case LogEntry::Status::failed: return unlit();
  }
  return lit();
}

QString previewOf(const LogEntry& e) {
  if (!e.suggestions.isEmpty()) return e.suggestions.front();
  if (e.error) return *e.error;
  return e.status == LogEntry::Status::pending ? QStringLiteral("waiting…") : QStringLiteral("no suggestion");
}

QPushButton* smallButton(const QString& text, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setFont(uiFont(11));
  b->setCursor(Qt::PointingHandCursor);
  b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return b;
}

}  // namespace

RequestListModel::RequestListModel(RequestLog& log, QObject* parent) : QAbstractListModel(parent), log_(log) {
  rows_ = log_.entries();
}

int RequestListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(rows_.size());
}

QVariant RequestListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(rows_.size())) return {};
  const LogEntry& e = rows_[size_t(index.row())];
  switch (role) {
    case IdRole: return QVariant::fromValue(e.id);
    case DotColorRole: return statusColor(e.status);
    case TimeRole: return clockTime(e.started);
    case ModeRole: return e.mode == CompleteMode::draft ? QStringLiteral("draft") : QStringLiteral("complete");
    case DurationRole: return e.duration ? millisecondsText(*e.duration) : QString();
    case HostRole: return e.host.isEmpty() ? QStringLiteral("—") : e.host;
    case Qt::DisplayRole:
    case PreviewRole: return previewOf(e);
    case Qt::AccessibleTextRole: return (e.host.isEmpty() ? QStringLiteral("—") : e.host) + u' ' + previewOf(e);
    default: return {};
  }
}

QModelIndex RequestListModel::indexOf(const QUuid& id) const {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].id == id) return index(int(i));
  return {};
}

void RequestListModel::reload() {
  beginResetModel();
  rows_ = log_.entries();
  endResetModel();
}

RequestLogView::RequestLogView(Services services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), log_(services_.log ? *services_.log : RequestLog::shared()) {
  if (!services_.screenRecordingGranted)
    services_.screenRecordingGranted = [] { return readBoolDefault(ContextReader::screenConsentKey()); };
  if (!services_.requestScreenRecordingAccess) services_.requestScreenRecordingAccess = &ContextReader::requestScreenAccess;
  QToolBar* bar = nullptr;
  QVBoxLayout* stack = windowColumn(*this, {680, 420}, &bar);
  buildToolbar(*bar);
  stack->addWidget(buildStrip());
  stack->addWidget(hairlineRule(this));

  auto* split = new QSplitter(Qt::Horizontal, this);
  split->setChildrenCollapsible(false);
  model_ = new RequestListModel(log_, this);
  const ListColumn left = listColumn(*model_, new ListRowDelegate(1, 11, nullptr), false, 260, 420, split);
  list_ = left.list;
  empty_ = textLabel(QString(), uiFont(12), secondaryColor(), list_->viewport());
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setWordWrap(true);
  auto* overlay = new QVBoxLayout(list_->viewport());
  overlay->addWidget(empty_);
  connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
    if (!current.isValid()) return;
    selection_ = current.data(RequestListModel::IdRole).toUuid();
    refreshDetail(true);
  });

  pane_ = new QStackedWidget(split);
  pane_->setMinimumWidth(360);
  placeholder_ = textLabel(QStringLiteral("Select a request"), uiFont(13), secondaryColor(), pane_);
  placeholder_->setAlignment(Qt::AlignCenter);
  pane_->addWidget(placeholder_);
  detailScroll_ = new QScrollArea(pane_);
  detailScroll_->setWidgetResizable(true);
  detailScroll_->setFrameShape(QFrame::NoFrame);
  detailScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  detail_ = new RequestDetail;
  detailScroll_->setWidget(detail_);
  pane_->addWidget(detailScroll_);
  connect(detail_, &RequestDetail::collapsedChanged, this, [](const QString& raw) { writeCollapsedRaw(raw); });
  split->addWidget(left.column);
  split->addWidget(pane_);
  split->setStretchFactor(0, 0);
  split->setStretchFactor(1, 1);
  split->setSizes({300, 600});
  stack->addWidget(split, 1);

  auto* clearKey = new QShortcut(QKeySequence(QStringLiteral("Ctrl+K")), this);
  connect(clearKey, &QShortcut::activated, this, [this] {
    if (!log_.entries().empty()) clearLog();
  });

  connect(&log_, &RequestLog::entriesChanged, this, &RequestLogView::entriesChanged);
  for (auto signal : {&RequestLog::pausedChanged, &RequestLog::accessibilityGrantedChanged,
                      &RequestLog::tapInstalledChanged, &RequestLog::lastCheckChanged})
    connect(&log_, signal, this, &RequestLogView::refreshStrip);
  newest_ = log_.entries().empty() ? std::nullopt : std::optional(log_.entries().front().id);
  if (followLatest() && newest_) selection_ = newest_;
  entriesChanged();
  applyWindowLevel();
  applyLightLook(*this);
}

void RequestLogView::buildToolbar(QToolBar& bar) {
  follow_ = toolAction(bar, QStringLiteral("go-bottom"), QStringLiteral("Follow latest"),
                       QStringLiteral("Select each new request as it arrives"), true);
  onTop_ = toolAction(bar, QStringLiteral("window-pin"), QStringLiteral("Keep on top"),
                      QStringLiteral("Float above other apps while you type"), true);
  pause_ = toolAction(bar, QStringLiteral("media-playback-pause"), QStringLiteral("Pause"),
                      QStringLiteral("Stop recording new requests"), true);
  clear_ = toolAction(bar, QStringLiteral("user-trash"), QStringLiteral("Clear"),
                      QStringLiteral("Clear the log (Ctrl+K)"));
  follow_->setChecked(followLatest());
  onTop_->setChecked(onTop());
  pause_->setChecked(log_.paused());
  connect(follow_, &QAction::toggled, this, [this](bool on) {
    writeBoolDefault(kFollow, on);
    if (on && !log_.entries().empty()) {
      select(log_.entries().front().id);
      scrollToNewest();
    }
  });
  connect(onTop_, &QAction::toggled, this, [this](bool on) {
    writeBoolDefault(kOnTop, on);
    applyWindowLevel();
  });
  connect(pause_, &QAction::toggled, this, [this](bool on) { log_.setPaused(on); });
  connect(clear_, &QAction::triggered, this, &RequestLogView::clearLog);
}

QWidget* RequestLogView::buildStrip() {
  auto* strip = new QWidget(this);
  auto* row = new QHBoxLayout(strip);
  row->setContentsMargins(12, 6, 12, 6);
  row->setSpacing(14);
  axDot_ = new StatusDot(QStringLiteral("Accessibility"), unlit(), strip);
  tapDot_ = new StatusDot(QStringLiteral("Key tap"), unlit(), strip);
  screen_ = new DotButton(strip);
  connect(screen_, &QAbstractButton::clicked, this, [this] {
    const bool granted = services_.screenRecordingGranted && services_.screenRecordingGranted();
    if (!granted) {
      if (services_.requestScreenRecordingAccess) services_.requestScreenRecordingAccess();
    } else {
      writeBoolDefault(kScreen, !readBoolDefault(kScreen, true));
    }
    refreshStrip();
  });
  activity_ = new DotButton(strip);
  activity_->setToolTip(
      QStringLiteral("Dogfooding: write the text of windows you stay on, and each suggestion, to a file on this "
                     "computer (kept 7 days). Never sent to the model. Click to turn on or off."));
  connect(activity_, &QAbstractButton::clicked, this, [this] {
    writeBoolDefault(kActivity, !readBoolDefault(kActivity, false));
    if (services_.refreshActivityLog) services_.refreshActivityLog();
    refreshStrip();
  });
  show_ = smallButton(QStringLiteral("Show"), strip);
  show_->setToolTip(services_.activityFolder);
  connect(show_, &QAbstractButton::clicked, this, [this] {
    QDir().mkpath(services_.activityFolder);  // a failure still asks to open it
    if (services_.openUrl) services_.openUrl(QUrl::fromLocalFile(services_.activityFolder));
  });
  inspect_ = smallButton(QStringLiteral("Inspect"), strip);
  inspect_->setToolTip(
      QStringLiteral("Embed today's activity log on this computer and open the inspector page: the map, what "
                     "retrieval would add to each suggestion, and the raw vectors. The first run sets up its Python "
                     "packages."));
  connect(inspect_, &QAbstractButton::clicked, this, &RequestLogView::inspect);
  calendarDot_ = new StatusDot(QStringLiteral("Calendar off"), unlit(), strip);
  calendarDot_->setToolTip(
      QStringLiteral("On-device Calendar connector. Turn it on in Settings › Memory › Connectors."));
  lastCheck_ = new ElidedLabel(QString(), strip);
  lastCheck_->setFont(uiFont(11));
  QPalette pal = lastCheck_->palette();
  pal.setColor(QPalette::WindowText, secondaryColor());
  lastCheck_->setPalette(pal);
  lastCheck_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  stripClear_ = smallButton(QStringLiteral("Clear"), strip);
  stripClear_->setIcon(QIcon::fromTheme(QStringLiteral("user-trash")));
  stripClear_->setToolTip(QStringLiteral("Remove every request from the log (Ctrl+K)"));
  connect(stripClear_, &QAbstractButton::clicked, this, &RequestLogView::clearLog);
  axButton_ = smallButton(QStringLiteral("Open Accessibility Settings"), strip);
  connect(axButton_, &QAbstractButton::clicked, this, [this] {
    if (services_.openAccessibilitySettings) services_.openAccessibilitySettings();
  });
  for (QWidget* w : std::initializer_list<QWidget*>{axDot_, tapDot_, screen_, activity_, show_, inspect_, calendarDot_})
    row->addWidget(w, 0, Qt::AlignVCenter);
  row->addWidget(lastCheck_, 1, Qt::AlignVCenter);
  row->addWidget(stripClear_, 0, Qt::AlignVCenter);
  row->addWidget(axButton_, 0, Qt::AlignVCenter);
  return strip;
}

bool RequestLogView::followLatest() const { return readBoolDefault(kFollow, true); }
bool RequestLogView::onTop() const { return readBoolDefault(kOnTop, true); }

void RequestLogView::select(const std::optional<QUuid>& id) {
  selection_ = id;
  const QModelIndex index = id ? model_->indexOf(*id) : QModelIndex();
  {
    const QSignalBlocker quiet(list_->selectionModel());
    if (index.isValid())
      list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    else
      list_->selectionModel()->clear();
  }
  list_->viewport()->update();
  refreshDetail(true);
}

void RequestLogView::clearLog() {
  log_.clear();
  select(std::nullopt);
}

void RequestLogView::entriesChanged() {
  model_->reload();
  const auto& entries = log_.entries();
  const std::optional<QUuid> first = entries.empty() ? std::nullopt : std::optional(entries.front().id);
  const bool arrived = first != newest_;
  newest_ = first;
  if (arrived && followLatest() && first) {
    selection_ = first;
    QTimer::singleShot(0, this, &RequestLogView::scrollToNewest);
  }
  // The reset dropped the list's selection: put it back.
  const QModelIndex index = selection_ ? model_->indexOf(*selection_) : QModelIndex();
  {
    const QSignalBlocker quiet(list_->selectionModel());
    if (index.isValid()) list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  }
  empty_->setText(log_.paused() ? QStringLiteral("Paused") : QStringLiteral("Type in any app to see requests here."));
  empty_->setVisible(entries.empty());
  refreshDetail(arrived && followLatest());
  refreshStrip();
}

void RequestLogView::scrollToNewest() {
  if (log_.entries().empty()) return;
  const QModelIndex index = model_->indexOf(log_.entries().front().id);
  if (index.isValid()) list_->scrollTo(index, QAbstractItemView::PositionAtTop);
}

bool RequestLogView::showingDetail() const { return pane_->currentWidget() == detailScroll_; }

void RequestLogView::refreshDetail(bool fromTop) {
  const LogEntry* entry = selection_ ? log_.entry(*selection_) : nullptr;
  if (!entry) {
    shownId_.reset();
    pane_->setCurrentWidget(placeholder_);
    return;
  }
  const bool other = shownId_ != entry->id;
  shownId_ = entry->id;
  const int scroll = detailScroll_->verticalScrollBar()->value();
  detail_->setEntry(*entry, readCollapsedRaw());
  pane_->setCurrentWidget(detailScroll_);
  // Another entry shows from the top; the same one keeps its place.
  detailScroll_->verticalScrollBar()->setValue(other || fromTop ? 0 : scroll);
}

void RequestLogView::refreshStrip() {
  axDot_->set(QStringLiteral("Accessibility"), log_.accessibilityGranted() ? lit() : unlit());
  tapDot_->set(QStringLiteral("Key tap"), log_.tapInstalled() ? lit() : unlit());
  const bool granted = services_.screenRecordingGranted && services_.screenRecordingGranted();
  if (granted) {
    const bool on = readBoolDefault(kScreen, true);
    screen_->set(on ? QStringLiteral("Screen text") : QStringLiteral("Screen text off"), on ? lit() : unlit());
    screen_->setToolTip(QStringLiteral("When an app shares too little through Accessibility, read the focused window "
                                       "with on-device OCR. Click to turn on or off."));
  } else {
    screen_->set(QStringLiteral("Screen text (allow)"), unlit());
    screen_->setToolTip(QStringLiteral("Allow Screen reading so Quenbrook can read the focused window when "
                                       "Accessibility shares too little. Stays on this computer."));
  }
  const bool activity = readBoolDefault(kActivity, false);
  activity_->set(activity ? QStringLiteral("Activity log") : QStringLiteral("Activity log off"),
                 activity ? lit() : unlit());
  show_->setVisible(activity);
  inspect_->setVisible(activity);
  inspect_->setText(inspecting_ ? QStringLiteral("Inspecting…") : QStringLiteral("Inspect"));
  inspect_->setEnabled(!inspecting_);
  const bool calendar = services_.calendarOn && services_.calendarOn();
  calendarDot_->set(calendar ? QStringLiteral("Calendar") : QStringLiteral("Calendar off"), calendar ? lit() : unlit());
  lastCheck_->setFullText(log_.lastCheck());
  const size_t n = log_.entries().size();
  stripClear_->setText(n ? QStringLiteral("Clear (%1)").arg(n) : QStringLiteral("Clear"));
  stripClear_->setEnabled(n > 0);
  clear_->setEnabled(n > 0);
  axButton_->setVisible(!log_.accessibilityGranted());
  {
    const QSignalBlocker quiet(pause_);
    pause_->setChecked(log_.paused());
  }
  {
    const QSignalBlocker a(follow_), b(onTop_);
    follow_->setChecked(followLatest());
    onTop_->setChecked(onTop());
  }
}

void RequestLogView::inspect() {
  if (inspecting_) return;
  inspecting_ = true;
  log_.noteCheck(QStringLiteral("Embedding today's activity log for the inspector…"));
  refreshStrip();
  if (!services_.openInspector) {
    inspecting_ = false;
    log_.noteCheck(QStringLiteral("Inspector not bundled: run scripts/setup, then scripts/build"));
    refreshStrip();
    return;
  }
  services_.openInspector(this, [this](std::optional<QString> message) {
    inspecting_ = false;
    log_.noteCheck(message.value_or(QStringLiteral("Opened the embedding inspector")));
    refreshStrip();
  });
}

void RequestLogView::applyWindowLevel() {
  QTimer::singleShot(0, this, [this] {
    QWidget* w = window();
    const bool floating = onTop();
    if (w->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == floating) return;
    const bool visible = w->isVisible();
    w->setWindowFlag(Qt::WindowStaysOnTopHint, floating);
    if (visible) w->show();
  });
}

void RequestLogView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
    refreshStrip();
    applyWindowLevel();
  }
}

void RequestLogView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!event->spontaneous()) {
    // Each opening starts with the newest request, or none.
    const auto& entries = log_.entries();
    select(followLatest() && !entries.empty() ? std::optional(entries.front().id) : std::nullopt);
    if (selection_) QTimer::singleShot(0, this, &RequestLogView::scrollToNewest);
  }
  refreshStrip();
  applyWindowLevel();
}

}  // namespace quen
