#include "settings/ModelsPanel.h"

#include "engines/LocalModelEngine.h"
#include "records/UserDefaults.h"
#include "settings/PanelText.h"
#include "settings/RatingBars.h"
#include "settings/styles/Palette.h"
#include "settings/styles/Pills.h"
#include "settings/styles/Shapes.h"
#include "settings/styles/WrappingLine.h"
#include "suggest/AppStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace quen {
namespace {

// ---- Small views -----------------------------------------------------------------------

// A small indeterminate spinner: eight ticks, the brightest one turning.
class Spinner : public QWidget {
 public:
  explicit Spinner(QWidget* parent) : QWidget(parent) {
    setFixedSize(16, 16);
    timer_.setInterval(90);
    connect(&timer_, &QTimer::timeout, this, [this] {
      step_ = (step_ + 1) % 8;
      update();
    });
  }

 protected:
  void showEvent(QShowEvent*) override { timer_.start(); }
  void hideEvent(QHideEvent*) override { timer_.stop(); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    for (int i = 0; i < 8; ++i) {
      QColor c = Palette::muted();
      c.setAlphaF(float(0.25 + 0.75 * ((i - step_ + 8) % 8) / 7.0));
      p.setPen(QPen(c, 1.8, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(0, -3.5), QPointF(0, -6.5));
      p.rotate(45);
    }
  }

 private:
  QTimer timer_;
  int step_ = 0;
};

// A linear progress bar 80 points wide in ink over hairline.
class ProgressTrack : public QWidget {
 public:
  explicit ProgressTrack(QWidget* parent) : QWidget(parent) { setFixedSize(80, 6); }
  void setFraction(double fraction) {
    fraction_ = std::clamp(fraction, 0.0, 1.0);
    update();
  }
  double fraction() const { return fraction_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF whole(rect());
    p.fillPath(capsule(whole), Palette::hairline());
    if (fraction_ > 0) p.fillPath(capsule(QRectF(0, 0, whole.width() * fraction_, whole.height())), Palette::ink());
  }

 private:
  double fraction_ = 0;
};

// The selection mark: a ring, filled in the middle when selected.
class SelectionMark : public QWidget {
 public:
  explicit SelectionMark(QWidget* parent) : QWidget(parent) { setFixedSize(18, 18); }
  void setSelected(bool selected) {
    selected_ = selected;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(selected_ ? Palette::ink() : Palette::hairline(), 1.5));
    p.drawEllipse(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
    if (selected_) {
      p.setPen(Qt::NoPen);
      p.setBrush(Palette::ink());
      p.drawEllipse(QRectF(rect()).adjusted(4, 4, -4, -4));
    }
  }

 private:
  bool selected_ = false;
};

// A plain button whose label is its layout of children; the whole area clicks.
class PlainButton : public QAbstractButton {
 public:
  explicit PlainButton(QWidget* parent) : QAbstractButton(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);  // a button's own policy never shrinks
    PointerCursor{}.applyTo(*this);
  }
  QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
  // Narrower than its content when it must be: the trailing control beside
  // it always keeps its own size.
  QSize minimumSizeHint() const override { return {0, layout() ? layout()->minimumSize().height() : 0}; }

 protected:
  void paintEvent(QPaintEvent*) override {}
};

// One muted line cut with an ellipsis to the width it is given.
ElidedLabel* elided(qreal size, QWidget* parent) {
  auto* label = new ElidedLabel(QString(), parent);
  label->setFont(uiFont(size));
  setLabelColor(*label, Palette::muted());
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

QLabel* passThrough(QLabel* label) {
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

// The first row: the system's own model where there is one, else what
// serves without a model.
const QString systemName = QStringLiteral("System model");
const QString phrasesName = QStringLiteral("Built-in phrases");
const QString noSystemModel =
    QStringLiteral("This computer has no built-in language model. Built-in phrases fill in until a model is installed.");

ModelRatings appleRatings() {
  ModelRatings r;
  r.intelligence = 4;
  r.intelligenceDetail = QStringLiteral("64% of test cases had a suggestion worth sending as is");
  r.speed = 1;
  r.speedDetail = QStringLiteral("0.95 s to the first suggestion");
  r.size = 5;
  r.sizeDetail = QStringLiteral("Built into the system: nothing to download");
  return r;
}

}  // namespace

QString prefetchDeclinedKey() { return QStringLiteral("modelPrefetchDeclined"); }

// ---- A row -----------------------------------------------------------------------------

ModelRow::ModelRow(std::optional<QString> asset, std::optional<QString> symbol, const ModelRatings& ratings,
                   QWidget* parent)
    : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 12, 16, 12);
  row->setSpacing(12);

  description_ = new PlainButton(this);
  auto* items = new QHBoxLayout(description_);
  items->setSizeConstraint(QLayout::SetNoConstraint);  // the button may be narrower than its content
  items->setContentsMargins(0, 0, 0, 0);
  items->setSpacing(12);
  auto* mark = new SelectionMark(description_);
  mark_ = mark;
  items->addWidget(mark, 0, Qt::AlignVCenter);
  logo_ = new ProviderLogo(std::move(asset), std::move(symbol), description_);
  items->addWidget(logo_, 0, Qt::AlignVCenter);
  auto* lines = new QVBoxLayout;
  lines->setSpacing(3);
  // The maker and the ratings go on below when the row is too narrow for
  // a line of them (the panel is narrow for DejaVu's wide letters).
  auto* titleLine = new WrappingLine(6, 1);
  // The name on one line, cut only when longer than the whole row.
  auto* title = new ElidedLabel(QString(), description_);
  title->setFont(uiFont(14.5, QFont::DemiBold));
  setLabelColor(*title, Palette::ink());
  title_ = passThrough(title);
  maker_ = new LineLabel(QString(), description_);
  maker_->setFont(uiFont(13));
  setLabelColor(*maker_, Palette::muted());
  maker_->setAttribute(Qt::WA_TransparentForMouseEvents);
  titleLine->addWidget(title_);
  titleLine->addWidget(maker_);
  lines->addLayout(titleLine);
  auto* ratingLine = new WrappingLine(14, 3);
  ratingLine->setContentsMargins(0, 2, 0, 0);
  bars_ << new RatingBars(QStringLiteral("Intelligence"), ratings.intelligence, ratings.intelligenceDetail,
                          description_)
        << new RatingBars(QStringLiteral("Speed"), ratings.speed, ratings.speedDetail, description_)
        << new RatingBars(QStringLiteral("Size"), ratings.size, ratings.sizeDetail, description_);
  for (RatingBars* bars : std::as_const(bars_)) ratingLine->addWidget(bars);
  extra_ = elided(12, description_);
  ratingLine->addWidget(extra_);
  lines->addLayout(ratingLine);
  error_ = panelLabel(QString(), 12.5, QFont::Normal, Palette::alert(), description_, true);
  error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Whole, however many lines: a failure says which repository, what the
  // hub said and what to try.
  note_ = panelLabel(QString(), 12.5, QFont::Normal, Palette::muted(), description_, true);
  note_->setAttribute(Qt::WA_TransparentForMouseEvents);
  lines->addWidget(note_);
  lines->addWidget(error_);
  items->addLayout(lines, 1);
  row->addWidget(description_, 1);

  trailingPages_ = new FittedStack(this);
  nonePage_ = new QWidget;
  builtIn_ = panelLabel(QStringLiteral("Built in"), 12.5, QFont::Normal, Palette::muted(), nullptr, false);
  download_ = new SmallSecondaryPill(QString());
  remove_ = new SmallSecondaryPill(QStringLiteral("Remove"));
  progress_ = new QWidget;
  auto* progress = new QHBoxLayout(progress_);
  progress->setContentsMargins(0, 0, 0, 0);
  progress->setSpacing(8);
  spinner_ = new Spinner(progress_);
  stage_ = panelLabel(QString(), 12.5, QFont::Normal, Palette::muted(), progress_, false);
  track_ = new ProgressTrack(progress_);
  percent_ = panelLabel(QString(), 12.5, QFont::Normal, Palette::muted(), progress_, false);
  cancel_ = new SmallSecondaryPill(QStringLiteral("Cancel"), progress_);
  for (QWidget* w : std::initializer_list<QWidget*>{spinner_, stage_, track_, percent_, cancel_})
    progress->addWidget(w, 0, Qt::AlignVCenter);
  for (QWidget* page : std::initializer_list<QWidget*>{nonePage_, builtIn_, download_, progress_, remove_})
    trailingPages_->addWidget(page);
  row->addWidget(trailingPages_, 0, Qt::AlignVCenter);
  showTrailing(Trailing::none);
}

void ModelRow::showLook(const Look& look) {
  selected_ = look.selected;
  static_cast<SelectionMark*>(mark_)->setSelected(look.selected);
  static_cast<ElidedLabel*>(title_)->setFullText(look.name);
  maker_->setText((QStringList{look.maker} + look.badges).join(QStringLiteral(" · ")));
  extra_->setFullText(look.extra.value_or(QString()));
  extra_->setVisible(look.extra.has_value());
  note_->setText(look.note.value_or(QString()));
  note_->setVisible(look.note.has_value());
  error_->setText(look.error.value_or(QString()));
  error_->setVisible(look.error.has_value());
  description_->setAccessibleName(look.name);
}

void ModelRow::showTrailing(Trailing trailing) {
  trailing_ = trailing;
  QWidget* page = nonePage_;
  switch (trailing) {
    case Trailing::none: break;
    case Trailing::builtIn: page = builtIn_; break;
    case Trailing::download: page = download_; break;
    case Trailing::progress: page = progress_; break;
    case Trailing::remove: page = remove_; break;
  }
  trailingPages_->setCurrentWidget(page);
}

void ModelRow::showProgress(std::optional<double> fraction, const QString& stage) {
  showTrailing(Trailing::progress);
  spinner_->setVisible(!fraction);
  stage_->setVisible(!fraction);
  stage_->setText(stage);
  track_->setVisible(fraction.has_value());
  percent_->setVisible(fraction.has_value());
  if (fraction) {
    static_cast<ProgressTrack*>(track_)->setFraction(*fraction);
    percent_->setText(percentText(*fraction));
  }
  progress_->adjustSize();
  trailingPages_->updateGeometry();
}

QWidget* ModelRow::spinner() const { return spinner_; }
QWidget* ModelRow::progressTrack() const { return track_; }

QString ModelRow::percentText(double fraction) {
  return QString::number(static_cast<long long>(fraction * 100)) + QStringLiteral("%");
}

// ---- The panel --------------------------------------------------------------------------

ModelsPanel::ModelsPanel(AppStore& store, LocalModelEngine& engine, QWidget* parent)
    : QWidget(parent), store_(store), engine_(engine) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(panelHeading(QStringLiteral("Model"), this));
  column->addWidget(panelLabel(QStringLiteral("Which model writes your suggestions: finishing sentences, filling in "
                                              "text before the cursor, and drafting replies in empty fields. While an "
                                              "open model is loading, built-in phrases fill in."),
                               15, QFont::Normal, Palette::muted(), this));
  card_ = new OutlinedBox(Palette::paper(), 16, this);
  cardColumn_ = new QVBoxLayout(card_);
  cardColumn_->setContentsMargins(0, 0, 0, 0);
  cardColumn_->setSpacing(0);
  addSpaced(*column, card_, 4);

  statusLine_ = new QWidget(this);
  auto* status = new QHBoxLayout(statusLine_);
  status->setContentsMargins(0, 2, 0, 0);
  status->setSpacing(10);
  status_ = panelLabel(QString(), 14.5, QFont::Normal, Palette::muted(), statusLine_, true);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  status->addWidget(status_, 1, Qt::AlignTop);
  start_ = new SmallSecondaryPill(QStringLiteral("Start"), statusLine_);
  status->addWidget(start_, 0, Qt::AlignTop);
  column->addWidget(statusLine_);

  column->addWidget(panelLabel(
      QStringLiteral("Open models are experimental. They run on this computer through MLX, inside Quenbrook, and "
                     "never use the network while typing; only Download does. Small models can make things up, "
                     "so suggestions with a name, number, time or link "
                     "that isn't on screen are cut. More bars is better. Intelligence is how often a model had a "
                     "suggestion worth sending as is in a blind test of 22 written cases, speed is the time to the "
                     "first suggestion, and size is memory while it runs; hover a meter for the number."),
      13, QFont::Normal, Palette::muted(), this));

  connect(start_, &QAbstractButton::clicked, this, [this] {
    engine_.stop();
    engine_.load();
  });
  for (auto signal : {&AppStore::typingEngineChanged, &AppStore::localModelIDChanged, &AppStore::modelKindChanged})
    connect(&store_, signal, this, &ModelsPanel::refresh);
  connect(&engine_, &LocalModelEngine::statusChanged, this, &ModelsPanel::refresh);
  connect(&engine_, &LocalModelEngine::modelChanged, this, &ModelsPanel::refresh);
  // The installed checks and disk sizes are read again when the files change.
  connect(&engine_, &LocalModelEngine::catalogVersionChanged, this, &ModelsPanel::buildRows);
  ModelInstalls& downloads = engine_.downloads();
  for (auto signal : {&ModelInstalls::installsChanged, &ModelInstalls::installErrorsChanged,
                      &ModelInstalls::installersChanged})
    connect(&downloads, signal, this, &ModelsPanel::refresh);
  buildRows();
}

void ModelsPanel::buildRows() {
  clearLayoutLater(*cardColumn_);
  rows_.clear();
  rowIDs_.clear();

  appleRow_ = new ModelRow(std::nullopt, QStringLiteral("apple.logo"), appleRatings(), card_);
  connect(appleRow_->description(), &QAbstractButton::clicked, this,
          [this] { store_.setTypingEngine(TypingEngine::apple); });
  cardColumn_->addWidget(appleRow_);

  for (const LocalModel& model : catalog()) {
    cardColumn_->addWidget(hairlineRule(card_));
    const std::optional<QString> disk = diskSizeText(model);
    auto* row = new ModelRow(logoName(model), std::nullopt, ratings(model), card_);
    row->setProperty("installed", disk.has_value());
    row->setProperty("disk", disk.value_or(QString()));
    row->downloadButton()->setText(QStringLiteral("Download ") + QString::number(model.downloadGB, 'f', 1) +
                                   QStringLiteral(" GB"));
    connect(row->description(), &QAbstractButton::clicked, this, [this, id = model.id] {
      store_.setLocalModelID(id);
      store_.setTypingEngine(TypingEngine::local);
    });
    connect(row->downloadButton(), &QAbstractButton::clicked, this, [this, model] { engine_.install(model); });
    connect(row->removeButton(), &QAbstractButton::clicked, this, [this, model] { engine_.remove(model); });
    connect(row->cancelButton(), &QAbstractButton::clicked, this, [this, id = model.id] {
      writeBoolDefault(prefetchDeclinedKey(), true);
      if (engine_.downloads().isInstalling(id)) engine_.downloads().cancel(id);
    });
    rows_ << row;
    rowIDs_ << model.id;
    cardColumn_->addWidget(row);
  }
  applyLightLook(*card_);
  refresh();
}

ModelRow* ModelsPanel::row(const QString& id) const {
  const qsizetype index = rowIDs_.indexOf(id);
  return index < 0 ? nullptr : rows_[index];
}

QString ModelsPanel::statusText(const LocalModelEngine& engine) {
  const QString name = engine.model().name;
  using Kind = LocalModelEngine::Status::Kind;
  switch (engine.status().kind) {
    case Kind::modelMissing:
      return QStringLiteral("Download ") + name + QStringLiteral(" to use it. Until then built-in phrases fill in.");
    case Kind::stopped: return QStringLiteral("Stopped.");
    case Kind::starting:
      return QStringLiteral("Loading ") + name + QStringLiteral("… Built-in phrases fill in until it's ready.");
    case Kind::ready: return name + QStringLiteral(" is running on this computer.");
    case Kind::failed: return engine.status().text;
  }
  return {};
}

void ModelsPanel::refresh() {
  const bool local = store_.typingEngine() == TypingEngine::local;
  const ModelKind kind = store_.modelKind();
  const bool fallback = kind.kind == ModelKind::Case::fallback;

  // Without a system model the row stands for the built-in phrases: no
  // ratings to show, nothing to check again.
  ModelRow::Look apple;
  apple.selected = !local;
  apple.name = fallback ? phrasesName : systemName;
  apple.maker = fallback ? QStringLiteral("Quenbrook") : QStringLiteral("This computer");
  if (fallback) apple.note = noSystemModel;
  appleRow_->showLook(apple);
  for (RatingBars* bars : appleRow_->ratingBars()) bars->setVisible(!fallback);
  appleRow_->showTrailing(ModelRow::Trailing::builtIn);

  const auto& installs = engine_.downloads().installs();
  const auto& errors = engine_.downloads().installErrors();
  const QList<LocalModel>& models = catalog();
  for (qsizetype i = 0; i < rows_.size() && i < models.size(); ++i) {
    const LocalModel& model = models[i];
    ModelRow* row = rows_[i];
    const bool installed = row->property("installed").toBool();
    ModelRow::Look look;
    look.selected = local && store_.localModelID() == model.id;
    look.name = model.name;
    look.maker = model.maker;
    look.badges << model.licence;
    if (installed) look.extra = row->property("disk").toString();
    if (auto e = errors.find(model.id); e != errors.end()) look.error = e->second;
    row->showLook(look);
    if (auto it = installs.find(model.id); it != installs.end())
      row->showProgress(it->second.fraction, it->second.stage);
    else
      row->showTrailing(installed ? ModelRow::Trailing::remove : ModelRow::Trailing::download);
  }

  statusLine_->setVisible(local);
  status_->setText(statusText(engine_));
  using Kind = LocalModelEngine::Status::Kind;
  const Kind status = engine_.status().kind;
  setLabelColor(*status_, status == Kind::ready ? Palette::ink() : Palette::muted());
  start_->setVisible(status == Kind::stopped || status == Kind::failed);
}

}  // namespace quen
