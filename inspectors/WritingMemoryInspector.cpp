#include "inspectors/WritingMemoryInspector.h"

#include "inspectors/LogWindowParts.h"
#include "settings/PanelText.h"
#include "inspectors/WritingMemoryQueryTester.h"
#include "settings/styles/Palette.h"

#include <QAction>
#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <cmath>

namespace quen {

namespace {

QColor pillColor(bool on) { return on ? QColor(52, 199, 89) : secondaryColor(0.5); }

QString rowTime(const QDateTime& at) {
  const QDateTime local = at.toLocalTime();
  QString time = QLocale::system().timeFormat(QLocale::ShortFormat);
  return QLocale::system().toString(local.date(), QStringLiteral("MMM d")) + u' ' +
         QLocale::system().toString(local.time(), time);
}

}  // namespace

std::vector<WritingSample> filterSamples(const std::vector<WritingSample>& samples, const QString& filter) {
  const QString q = trimBlanks(filter).toLower();
  if (q.isEmpty()) return samples;
  std::vector<WritingSample> out;
  for (const WritingSample& s : samples)
    if ((s.text + u' ' + s.site + u' ' + s.title + u' ' + s.field).toLower().contains(q)) out.push_back(s);
  return out;
}

QString vectorSize(const Vector& v) {
  float sum = 0;
  for (float x : v) sum += x * x;
  return QString::number(v.size()) + QStringLiteral(" numbers, length ") +
         QString::asprintf("%.3f", double(std::sqrt(sum)));
}

QString vectorPreview(const Vector& v) {
  QStringList values;
  for (size_t i = 0; i < v.size() && i < 8; ++i) values << QString::asprintf("%.4f", double(v[i]));
  return values.join(QStringLiteral("  ")) + QStringLiteral("  …");
}

WritingSampleModel::WritingSampleModel(const WritingMemory& memory, QObject* parent)
    : QAbstractListModel(parent), memory_(memory) {}

int WritingSampleModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(samples_.size());
}

QVariant WritingSampleModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(samples_.size())) return {};
  const WritingSample& s = samples_[size_t(index.row())];
  switch (role) {
    case IdRole: return s.id;
    case RowRole::time: return rowTime(s.createdAt);
    case RowRole::tag: return s.ending;
    case RowRole::badge: return memory_.vectors().count(s.id) ? QString() : QStringLiteral("no vector");
    case RowRole::title: return s.site.isEmpty() ? QStringLiteral("—") : s.site;
    case Qt::DisplayRole:
    case RowRole::text: return s.text;
    default: return {};
  }
}

void WritingSampleModel::setSamples(std::vector<WritingSample> samples) {
  beginResetModel();
  samples_ = std::move(samples);
  endResetModel();
}

QModelIndex WritingSampleModel::indexOf(RecordId id) const {
  for (size_t i = 0; i < samples_.size(); ++i)
    if (samples_[i].id == id) return index(int(i));
  return {};
}

WritingMemoryInspector::WritingMemoryInspector(Services services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), memory_(*services_.memory) {
  QToolBar* bar = nullptr;
  QVBoxLayout* stack = windowColumn(*this, {700, 440}, &bar);
  try_ = toolAction(*bar, QStringLiteral("edit-find"), QStringLiteral("Try a query"),
                    QStringLiteral("Rank the saved messages against a place you describe"), true);
  copy_ = toolAction(*bar, QStringLiteral("edit-copy"), QStringLiteral("Copy as JSON"),
                     QStringLiteral("Copy every message and its fields, without vectors"));
  showStore_ = toolAction(*bar, QStringLiteral("folder"), QStringLiteral("Show store in file manager"), QString());
  connect(try_, &QAction::toggled, this, &WritingMemoryInspector::setTesting);
  connect(copy_, &QAction::triggered, this, [this] {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(memory_.exportJSON());
  });
  connect(showStore_, &QAction::triggered, this, [this] {
    const QString file = memory_.storePath();
    if (!file.isEmpty() && services_.revealFile) services_.revealFile(file);
  });

  auto* header = new QWidget(this);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(12, 7, 12, 7);
  row->setSpacing(14);
  learning_ = new StatusDot(QString(), QColor(), header, 5);
  prompt_ = new StatusDot(QString(), QColor(), header, 5);
  counts_ = textLabel(QString(), uiFont(11), secondaryColor(), header);
  embedderID_ = textLabel(QString(), monoFont(11), secondaryColor(), header);
  problem_ = textLabel(QString(), uiFont(11), Palette::alert(), header);
  for (QWidget* w : std::initializer_list<QWidget*>{learning_, prompt_, counts_, embedderID_, problem_}) row->addWidget(w);
  row->addStretch(1);
  stack->addWidget(header);
  stack->addWidget(hairlineRule(this));

  auto* split = new QSplitter(Qt::Horizontal, this);
  split->setChildrenCollapsible(false);
  model_ = new WritingSampleModel(memory_, this);
  const ListColumn left = listColumn(*model_, new ListRowDelegate(2, 11, nullptr), true, 260, 440, split);
  filter_ = left.filter;
  list_ = left.list;
  connect(filter_, &QLineEdit::textChanged, this, &WritingMemoryInspector::refresh);
  connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
    if (!current.isValid()) return;
    selection_ = current.data(WritingSampleModel::IdRole).toLongLong();
    refreshDetail();
  });
  connect(list_, &QAbstractItemView::clicked, this,
          [this](const QModelIndex& index) { tapRow(index.data(WritingSampleModel::IdRole).toLongLong()); });

  pane_ = new QStackedWidget(split);
  pane_->setMinimumWidth(380);
  placeholder_ = textLabel(QString(), uiFont(13), secondaryColor(), pane_);
  placeholder_->setAlignment(Qt::AlignCenter);
  placeholder_->setWordWrap(true);
  pane_->addWidget(placeholder_);
  split->addWidget(left.column);
  split->addWidget(pane_);
  split->setStretchFactor(1, 1);
  split->setSizes({320, 600});
  stack->addWidget(split, 1);

  for (auto signal : {&WritingMemory::samplesChanged, &WritingMemory::embeddingFinished, &WritingMemory::meanChanged})
    connect(&memory_, signal, this, &WritingMemoryInspector::refresh);
  for (auto signal : {&WritingMemory::enabledChanged, &WritingMemory::useInPromptChanged, &WritingMemory::problemChanged})
    connect(&memory_, signal, this, &WritingMemoryInspector::refreshHeader);
  refresh();
  applyLightLook(*this);
}

void WritingMemoryInspector::setTesting(bool testing) {
  if (testing == testing_) return;
  testing_ = testing;
  {
    const QSignalBlocker quiet(try_);
    try_->setChecked(testing);
  }
  if (tester_) {
    pane_->removeWidget(tester_);
    tester_->deleteLater();
    tester_ = nullptr;
  }
  if (testing) {
    // A fresh tester each time: typed text and results go with the old one.
    tester_ = new WritingMemoryQueryTester(memory_, *services_.embedder, pane_);
    pane_->addWidget(tester_);
  }
  refreshDetail();
}

void WritingMemoryInspector::tapRow(RecordId id) {
  selection_ = id;
  setTesting(false);
  refreshDetail();
}

void WritingMemoryInspector::refresh() {
  model_->setSamples(filterSamples(memory_.samples(), filter_->text()));
  const QModelIndex index = selection_ ? model_->indexOf(*selection_) : QModelIndex();
  {
    const QSignalBlocker quiet(list_->selectionModel());
    if (index.isValid())
      list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    else
      list_->selectionModel()->clear();
  }
  refreshHeader();
  refreshDetail();
}

void WritingMemoryInspector::refreshHeader() {
  learning_->set(memory_.enabled() ? QStringLiteral("Learning") : QStringLiteral("Learning off"),
                 pillColor(memory_.enabled()));
  prompt_->set(memory_.useInPrompt() ? QStringLiteral("In prompts") : QStringLiteral("Not in prompts"),
               pillColor(memory_.useInPrompt()));
  counts_->setText(QStringLiteral("%1 saved · %2 embedded · %3")
                       .arg(memory_.samples().size())
                       .arg(memory_.vectors().size())
                       .arg(memory_.mean() ? QStringLiteral("centered") : QStringLiteral("raw cosine")));
  // One line, cut in the middle.
  const QString id = memory_.embedderID().value_or(QString());
  embedderID_->setText(embedderID_->fontMetrics().elidedText(id, Qt::ElideMiddle, 260));
  embedderID_->setToolTip(id);
  embedderID_->setVisible(memory_.embedderID().has_value());
  problem_->setText(memory_.problem());
  problem_->setVisible(!memory_.problem().isEmpty());
  copy_->setEnabled(!memory_.samples().empty());
  const QString store = memory_.storePath();
  showStore_->setEnabled(!store.isEmpty());
  showStore_->setToolTip(store.isEmpty() ? QStringLiteral("Store not open") : store);
}

QWidget* WritingMemoryInspector::detail() const { return pane_->currentWidget() == detail_ ? detail_ : nullptr; }

QPushButton* WritingMemoryInspector::deleteButton() const {
  return detail() ? detail_->findChild<QPushButton*>(QStringLiteral("delete")) : nullptr;
}

WritingMemoryQueryTester* WritingMemoryInspector::tester() const {
  return testing_ && pane_->currentWidget() == tester_ ? tester_ : nullptr;
}

void WritingMemoryInspector::refreshDetail() {
  if (testing_ && tester_) {
    pane_->setCurrentWidget(tester_);
    return;
  }
  const WritingSample* shown = nullptr;
  if (selection_)
    for (const WritingSample& s : memory_.samples())
      if (s.id == *selection_) {
        shown = &s;
        break;
      }
  if (detail_) {
    pane_->removeWidget(detail_);
    detail_->deleteLater();
    detail_ = nullptr;
  }
  if (!shown) {
    placeholder_->setText(memory_.samples().empty()
                              ? QStringLiteral("Nothing saved yet. Turn on Learn from what I write and send a message.")
                              : QStringLiteral("Select a message."));
    pane_->setCurrentWidget(placeholder_);
    return;
  }
  detail_ = buildDetail(*shown);
  pane_->addWidget(detail_);
  pane_->setCurrentWidget(detail_);
}

QWidget* WritingMemoryInspector::buildDetail(const WritingSample& s) {
  auto* scroll = new QScrollArea(pane_);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* content = new QWidget;
  auto* stack = new QVBoxLayout(content);
  stack->setContentsMargins(16, 16, 16, 16);
  stack->setSpacing(14);
  addSection(*stack, QStringLiteral("Text"))->addWidget(new TextBox(s.text, content));
  QVBoxLayout* where = addSection(*stack, QStringLiteral("Where"));
  const std::pair<QString, QString> rows[] = {
      {QStringLiteral("site"), s.site},
      {QStringLiteral("app"), s.app},
      {QStringLiteral("bundle"), s.bundle},
      {QStringLiteral("title"), s.title},
      {QStringLiteral("field"), s.field},
      {QStringLiteral("saved"), abbreviatedDateTime(s.createdAt)},
      {QStringLiteral("ending"), s.ending},
      {QStringLiteral("accepted share"), QString::asprintf("%.2f", s.acceptedShare)},
  };
  for (const auto& [label, value] : rows) where->addWidget(fieldRow(label, value, content));
  addSection(*stack, QStringLiteral("Replying to"))
      ->addWidget(new TextBox(s.replyingTo.isEmpty() ? QStringLiteral("(nothing read)") : s.replyingTo, content));
  addSection(*stack, QStringLiteral("Embedded text"))
      ->addWidget(new TextBox(WritingMemory::placeText(s.site, s.title, s.field, s.replyingTo), content));
  QVBoxLayout* vector = addSection(*stack, QStringLiteral("Vector"));
  if (const auto v = memory_.vectors().find(s.id); v != memory_.vectors().end()) {
    vector->addWidget(fieldRow(QStringLiteral("embedder"), s.embedder, content));
    vector->addWidget(fieldRow(QStringLiteral("size"), vectorSize(v->second), content));
    auto* preview = new TextBox(vectorPreview(v->second), content);
    preview->setObjectName(QStringLiteral("vectorPreview"));
    vector->addWidget(preview);
  } else {
    vector->addWidget(textLabel(QStringLiteral("Not embedded yet"), uiFont(12), secondaryColor(), content));
  }
  QVBoxLayout* closest = addSection(*stack, QStringLiteral("Closest saved messages"));
  const std::vector<WritingMemory::Pick> neighbours = memory_.similarSamples(s);
  if (neighbours.empty())
    closest->addWidget(textLabel(QStringLiteral("No other embedded messages"), uiFont(12), secondaryColor(), content));
  for (size_t i = 0; i < neighbours.size() && i < 5; ++i) {
    auto* row = new PickRow(neighbours[i].score, neighbours[i].sample.site, neighbours[i].sample.text, content);
    row->setObjectName(QStringLiteral("neighbour"));
    closest->addWidget(row);
  }
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  auto* remove = new QPushButton(QStringLiteral("Delete this message"), content);
  remove->setObjectName(QStringLiteral("delete"));
  QPalette red = remove->palette();
  red.setColor(QPalette::ButtonText, Palette::alert());
  remove->setPalette(red);
  const RecordId id = s.id;
  connect(remove, &QPushButton::clicked, this, [this, id] {
    for (const WritingSample& sample : memory_.samples())
      if (sample.id == id) {
        const WritingSample gone = sample;
        selection_.reset();
        memory_.forget(gone);
        break;
      }
    refresh();
  });
  actions->addWidget(remove);
  stack->addLayout(actions);
  stack->addStretch(1);
  scroll->setWidget(content);
  return scroll;
}

}  // namespace quen
