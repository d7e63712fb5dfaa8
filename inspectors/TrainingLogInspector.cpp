#include "inspectors/TrainingLogInspector.h"

#include "inspectors/LogWindowParts.h"
#include "inspectors/TrainingVisitDetail.h"
#include "settings/ByteCount.h"
#include "settings/PanelText.h"
#include "settings/styles/Palette.h"
#include "settings/styles/Shapes.h"

#include <QAction>
#include <QCoreApplication>
#include <QClipboard>
#include <QDir>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QShowEvent>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QThreadPool>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace quen {

namespace {

qint64 eventsOfType(const TrainingVisit& v, QLatin1String type) {
  return std::count_if(v.events.begin(), v.events.end(), [&](const TrainingEvent& e) { return e.type == type; });
}

QString rowTime(const QDateTime& at) {
  const QDateTime local = at.toLocalTime();
  return QLocale::system().toString(local.date(), QStringLiteral("MMM d")) + u' ' + clockTime(local);
}

}  // namespace

std::vector<TrainingVisit> filterVisits(const std::vector<TrainingVisit>& visits, const QString& filter) {
  const QString q = trimBlanks(filter).toLower();
  if (q.isEmpty()) return visits;
  std::vector<TrainingVisit> out;
  for (const TrainingVisit& v : visits)
    if ((v.site + u' ' + v.finalText + u' ' + v.ending).toLower().contains(q)) out.push_back(v);
  return out;
}

VisitCounts countVisits(const std::vector<TrainingVisit>& visits) {
  VisitCounts c;
  for (const TrainingVisit& v : visits) {
    ++c.visits;
    if (v.ending == QLatin1String("sent")) ++c.sent;
    if (eventsOfType(v, QLatin1String("shown")) > 0) {
      ++c.withSuggestions;
      if (eventsOfType(v, QLatin1String("accepted")) > 0) ++c.withAccept;
    }
  }
  return c;
}

QString countsLine(const VisitCounts& c, qint64 bytes) {
  return QStringLiteral("%1 visits · %2 sent · %3 with suggestions · %4 with an accept · %5")
      .arg(c.visits)
      .arg(c.sent)
      .arg(c.withSuggestions)
      .arg(c.withAccept)
      .arg(byteCountText(bytes));
}

std::optional<QString> visitJSON(const TrainingVisit& visit) {
  const std::optional<QByteArray> line = encodeTrainingVisit(visit);
  if (!line) return std::nullopt;
  QByteArray bytes = *line;
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(*line, &error);
  if (error.error == QJsonParseError::NoError) {
    // Object keys come out sorted; slashes are escaped as the system's
    // JSON writer does without its unescaped-slashes option.
    bytes = doc.toJson(QJsonDocument::Indented);
    if (bytes.endsWith('\n')) bytes.chop(1);
    bytes.replace("/", "\\/");
  }
  return QString::fromUtf8(bytes);
}

int TrainingVisitModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(visits_.size());
}

QVariant TrainingVisitModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(visits_.size())) return {};
  const TrainingVisit& v = visits_[size_t(index.row())];
  switch (role) {
    case IdRole: return v.id;
    case TimeRole: return rowTime(v.startedAt);
    case EndingRole: return v.ending;
    case CountsRole:
      return QStringLiteral("%1 shown · %2 taken")
          .arg(eventsOfType(v, QLatin1String("shown")))
          .arg(eventsOfType(v, QLatin1String("accepted")));
    case SiteRole: return v.site.isEmpty() ? QStringLiteral("—") : v.site;
    case Qt::DisplayRole:
    case TextRole: return v.finalText.isEmpty() ? QStringLiteral("(nothing written)") : v.finalText;
    default: return {};
  }
}

void TrainingVisitModel::setVisits(std::vector<TrainingVisit> visits) {
  beginResetModel();
  visits_ = std::move(visits);
  endResetModel();
}

QModelIndex TrainingVisitModel::indexOf(const QString& id) const {
  for (size_t i = 0; i < visits_.size(); ++i)
    if (visits_[i].id == id) return index(int(i));
  return {};
}

TrainingLogInspector::TrainingLogInspector(Services services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), log_(services_.log ? *services_.log : TrainingLog::shared()) {
  QToolBar* bar = nullptr;
  QVBoxLayout* stack = windowColumn(*this, {720, 440}, &bar);
  reload_ = toolAction(*bar, QStringLiteral("view-refresh"), QStringLiteral("Reload"),
                       QStringLiteral("Read the files again"));
  copy_ = toolAction(*bar, QStringLiteral("edit-copy"), QStringLiteral("Copy visit JSON"),
                     QStringLiteral("Copy the selected visit as it is on disk"));
  showFiles_ = toolAction(*bar, QStringLiteral("folder"), QStringLiteral("Show files"),
                          QDir(log_.folder()).absolutePath());
  deleteAll_ = toolAction(*bar, QStringLiteral("user-trash"), QStringLiteral("Delete all"),
                          QStringLiteral("Delete every training log file"));
  connect(reload_, &QAction::triggered, this, &TrainingLogInspector::load);
  connect(copy_, &QAction::triggered, this, &TrainingLogInspector::copySelected);
  connect(showFiles_, &QAction::triggered, this, [this] {
    QDir().mkpath(log_.folder());  // a failure still asks to open it
    if (services_.openUrl) services_.openUrl(QUrl::fromLocalFile(log_.folder()));
  });
  connect(deleteAll_, &QAction::triggered, this, [this] {
    if (confirm_) return;
    confirm_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("Training Log"),
                               QStringLiteral("Delete the whole training log?"), QMessageBox::Cancel, this);
    QPushButton* yes = confirm_->addButton(QStringLiteral("Delete all"), QMessageBox::DestructiveRole);
    confirm_->setDefaultButton(qobject_cast<QPushButton*>(confirm_->button(QMessageBox::Cancel)));
    connect(confirm_, &QMessageBox::finished, this, [this, yes] {
      const bool confirmed = confirm_->clickedButton() == yes;
      confirm_->deleteLater();
      confirm_ = nullptr;
      if (confirmed) deleteAll();
    });
    confirm_->open();
  });

  auto* header = new QWidget(this);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(12, 7, 12, 7);
  headerRow->setSpacing(14);
  recording_ = new StatusDot(QString(), QColor(), header, 5);
  counts_ = textLabel(QString(), uiFont(11), secondaryColor(), header);
  headerRow->addWidget(recording_);
  headerRow->addWidget(counts_);
  headerRow->addStretch(1);
  stack->addWidget(header);
  stack->addWidget(hairlineRule(this));

  auto* split = new QSplitter(Qt::Horizontal, this);
  split->setChildrenCollapsible(false);
  model_ = new TrainingVisitModel(this);
  const ListColumn left = listColumn(*model_, new ListRowDelegate(2, 10.5, nullptr), true, 260, 440, split);
  filter_ = left.filter;
  list_ = left.list;
  connect(filter_, &QLineEdit::textChanged, this, &TrainingLogInspector::refresh);
  connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
    if (!current.isValid()) return;
    selection_ = current.data(TrainingVisitModel::IdRole).toString();
    refreshDetail();
    copy_->setEnabled(true);
  });

  pane_ = new QStackedWidget(split);
  pane_->setMinimumWidth(400);
  placeholder_ = textLabel(QString(), uiFont(13), secondaryColor(), pane_);
  placeholder_->setAlignment(Qt::AlignCenter);
  placeholder_->setWordWrap(true);
  pane_->addWidget(placeholder_);
  split->addWidget(left.column);
  split->addWidget(pane_);
  split->setStretchFactor(1, 1);
  split->setSizes({320, 660});
  stack->addWidget(split, 1);

  connect(&log_, &TrainingLog::enabledChanged, this, &TrainingLogInspector::refreshHeader);
  connect(&log_, &TrainingLog::bytesChanged, this, &TrainingLogInspector::refreshHeader);
  refresh();
  applyLightLook(*this);
}

void TrainingLogInspector::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!event->spontaneous()) load();
}

void TrainingLogInspector::load() {
  loading_ = true;
  reload_->setEnabled(false);
  const quint64 generation = ++loadGeneration_;
  QPointer<TrainingLogInspector> self(this);
  const QString folder = log_.folder();
  QThreadPool::globalInstance()->start([self, generation, folder] {
    std::vector<TrainingVisit> visits = readTrainingVisits(folder);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, generation, visits = std::move(visits)]() mutable {
          if (!self || generation != self->loadGeneration_) return;
          self->visits_ = std::move(visits);
          self->loading_ = false;
          self->reload_->setEnabled(true);
          self->refresh();
          emit self->loaded();
        },
        Qt::QueuedConnection);
  });
}

void TrainingLogInspector::select(const std::optional<QString>& id) {
  selection_ = id;
  refresh();
}

void TrainingLogInspector::refresh() {
  model_->setVisits(filterVisits(visits_, filter_->text()));
  const QModelIndex index = selection_ ? model_->indexOf(*selection_) : QModelIndex();
  {
    const QSignalBlocker quiet(list_->selectionModel());
    if (index.isValid())
      list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    else
      list_->selectionModel()->clear();
  }
  copy_->setEnabled(selection_.has_value());
  deleteAll_->setEnabled(!visits_.empty());
  refreshHeader();
  refreshDetail();
}

void TrainingLogInspector::refreshHeader() {
  recording_->set(log_.enabled() ? QStringLiteral("Recording") : QStringLiteral("Off"),
                  log_.enabled() ? QColor(52, 199, 89) : secondaryColor(0.5));
  counts_->setText(countsLine(countVisits(visits_), log_.bytes()));
}

TrainingVisitDetail* TrainingLogInspector::detail() const {
  return pane_->currentWidget() == detail_ ? detail_ : nullptr;
}

void TrainingLogInspector::refreshDetail() {
  const TrainingVisit* shown = nullptr;
  if (selection_)
    for (const TrainingVisit& v : visits_)
      if (v.id == *selection_) {
        shown = &v;
        break;
      }
  if (!shown) {
    placeholder_->setText(visits_.empty()
                              ? QStringLiteral("No visits yet. Turn on Keep a training log, then write in any app.")
                              : QStringLiteral("Select a visit."));
    pane_->setCurrentWidget(placeholder_);
    return;
  }
  if (detail_ && detail_->visit() == *shown) {
    pane_->setCurrentWidget(detail_);
    return;
  }
  if (detail_) {
    pane_->removeWidget(detail_);
    detail_->deleteLater();
  }
  detail_ = new TrainingVisitDetail(*shown, pane_);
  pane_->addWidget(detail_);
  pane_->setCurrentWidget(detail_);
}

void TrainingLogInspector::copySelected() {
  if (!selection_) return;
  for (const TrainingVisit& v : visits_)
    if (v.id == *selection_) {
      if (const std::optional<QString> text = visitJSON(v)) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(*text);
      }
      return;
    }
}

void TrainingLogInspector::deleteAll() {
  if (services_.deleteFiles)
    services_.deleteFiles();
  else
    log_.deleteAll();
  selection_.reset();
  visits_.clear();
  refresh();
  // Files that could not be removed are still there: list what is left.
  load();
}

}  // namespace quen
