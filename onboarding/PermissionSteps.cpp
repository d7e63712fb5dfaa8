#include "onboarding/PermissionSteps.h"

#include "onboarding/DownloadProgress.h"
#include "onboarding/OnboardingControls.h"
#include "onboarding/PermissionGuide.h"
#include "onboarding/StepActions.h"
#include "onboarding/StepLayout.h"
#include "onboarding/StepText.h"
#include "onboarding/Symbols.h"
#include "settings/styles/Palette.h"
#include "settings/styles/Pills.h"
#include "settings/styles/Shapes.h"
#include "settings/styles/WrappingLine.h"
#include "suggest/AppStore.h"

#include <QDesktopServices>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace quen {
namespace {

const QString restartText = QStringLiteral("Turned it on? Restart Quenbrook to finish. Setup picks up here.");

const QString calendarDetail = QStringLiteral(
    "The .ics calendars on this computer: Evolution's, GNOME Calendar's and calendar folders. Who you're meeting "
    "and when.");

const QString calendarMissingText = QStringLiteral(
    "No readable .ics calendar was found. Add the folder that holds yours later in Settings, Memory, Connectors.");

struct CardTexts {
  QString title, label, grantedTitle, detail, grantedDetail, symbol;
};

CardTexts textsFor(PermissionKind kind, PermissionCard::Look look) {
  const bool card = look == PermissionCard::Look::card;
  switch (kind) {
    case PermissionKind::accessibility:
      return {QStringLiteral("Accessibility"), QStringLiteral("Required"), QStringLiteral("Accessibility is on."),
              card ? QStringLiteral("Reads the text box you're in and puts the suggestion there.")
                   : QStringLiteral("Reads the field you type in and puts suggestions there."),
              QStringLiteral("Quenbrook can suggest in every app."), QStringLiteral("accessibility")};
    case PermissionKind::screen:
      return {QStringLiteral("Screen reading"), QStringLiteral("Recommended"), QStringLiteral("Screen reading is on."),
              card ? QStringLiteral("Reads the window when an app shares too little text, so replies fit the conversation.")
                   : QStringLiteral("Reads the window when an app shares too little text. Read on this computer, never saved."),
              QStringLiteral("Quenbrook can read the window you're replying in."),
              QStringLiteral("rectangle.dashed.badge.record")};
    case PermissionKind::calendar:
      return {QStringLiteral("Calendar"), {}, QStringLiteral("Calendar"),
              calendarDetail, calendarDetail,
              QStringLiteral("calendar")};
  }
  return {};
}

// A symbol centred on a pale rounded square.
class SymbolSquare : public QWidget {
 public:
  SymbolSquare(const QString& symbol, QWidget* parent = nullptr) : QWidget(parent), symbol_(symbol) {
    setFixedSize(36, 36);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(continuousRoundedRect(QRectF(rect()), 10), QColor(245, 245, 245));
    paintSymbol(p, QRectF(9, 9, 18, 18), symbol_, Palette::ink());
  }

 private:
  QString symbol_;
};

// The little grey tag beside a card's title.
class Tag : public QLabel {
 public:
  explicit Tag(QWidget* parent = nullptr) : QLabel(parent) {
    setFont(uiFont(10.5, QFont::DemiBold));
    setTextColor(*this, Palette::muted());
    setContentsMargins(6, 1, 6, 1);
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(capsule(QRectF(rect())), QColor(242, 242, 242));
    p.end();
    QLabel::paintEvent(e);
  }
};

// A context row: symbol square, title over detail, then the trailing control.
QWidget* contextRow(const QString& symbol, const QString& title, const QString& detail, QWidget* trailing) {
  auto* row = new QWidget;
  auto* r = new QHBoxLayout(row);
  r->setContentsMargins(18, 13, 18, 13);
  r->setSpacing(14);
  r->addWidget(new SymbolSquare(symbol), 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(textLabel(title, 14, QFont::DemiBold, Palette::ink()));
  auto* d = textLabel(detail, 12.5, QFont::Normal, Palette::muted());
  d->setWordWrap(true);
  texts->addWidget(d);
  r->addLayout(texts, 1);
  r->addSpacing(8);
  r->addWidget(trailing, 0, Qt::AlignVCenter);
  return row;
}

QWidget* comingSoon() {
  auto* box = new QWidget;
  auto* c = new QVBoxLayout(box);
  c->setContentsMargins(18, 12, 18, 12);
  c->setSpacing(8);
  c->addWidget(textLabel(QStringLiteral("Coming soon"), 12, QFont::DemiBold, Palette::muted()));
  const QList<std::pair<QString, QString>> apps = {
      {QStringLiteral("Granola"), QStringLiteral("Your meeting notes")},
      {QStringLiteral("Gmail"), QStringLiteral("Threads you're in")},
      {QStringLiteral("Slack"), QStringLiteral("Threads you're part of")},
      {QStringLiteral("Linear"), QStringLiteral("Issues assigned to you")},
      {QStringLiteral("GitHub"), QStringLiteral("Your PRs and reviews")},
      {QStringLiteral("Notion"), QStringLiteral("Docs you're working on")},
  };
  class Cell : public QWidget {
   protected:
    void paintEvent(QPaintEvent*) override {
      QPainter p(this);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(QPen(Palette::hairline(), 1));
      p.drawPath(continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10));
    }
  };
  QList<QWidget*> cells;
  for (const auto& [name, blurb] : apps) {
    auto* cell = new Cell;
    cell->setFixedHeight(42);
    auto* r = new QHBoxLayout(cell);
    r->setContentsMargins(10, 0, 10, 0);
    r->setSpacing(8);
    LocalModel stand;
    stand.maker = name;
    stand.name = name;
    r->addWidget(new ModelLogo(stand, 18));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(textLabel(name, 12, QFont::DemiBold, Palette::ink()));
    texts->addWidget(textLabel(blurb, 10.5, QFont::Normal, Palette::muted()));
    r->addLayout(texts, 1);
    auto* fade = new QGraphicsOpacityEffect(cell);
    fade->setOpacity(0.75);
    cell->setGraphicsEffect(fade);
    cell->setAccessibleName(name + QStringLiteral(", coming soon"));
    cells << cell;
  }
  auto* grid = new ThreeColumns(cells, 8);
  grid->setObjectName(QStringLiteral("onboarding.comingSoon"));
  c->addWidget(grid);
  return box;
}

// Return in the name field saves the name and stays; Ctrl+Return goes on.
class SaveOnReturn : public QObject {
 public:
  SaveOnReturn(QLineEdit& field, std::function<void()> save) : QObject(&field), save_(std::move(save)) {
    field.installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::KeyPress) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && !(k->modifiers() & Qt::ControlModifier)) {
      save_();
      return true;
    }
    return false;
  }

 private:
  std::function<void()> save_;
};

}  // namespace

PermissionKind shownPaneKind(const Permissions& permissions, const PermissionGuide* guide) {
  if (guide && guide->kind()) return *guide->kind();
  return permissions.accessibility() ? PermissionKind::screen : PermissionKind::accessibility;
}

// --- PermissionCard ---

PermissionCard::PermissionCard(PermissionKind kind, Look look, Permissions& permissions, PermissionGuide* guide,
                               QWidget* parent)
    : QWidget(parent),
      kind_(kind),
      look_(look),
      permissions_(permissions),
      guide_(guide),
      title_(textLabel({}, 14, QFont::DemiBold, Palette::ink())),
      tag_(new Tag),
      detail_(textLabel({}, 12.5, QFont::Normal, Palette::muted())),
      actionBox_(new QWidget),
      done_(new DoneMark(true)) {
  setObjectName(QStringLiteral("permission.") + rawValue(kind));
  detail_->setWordWrap(true);
  auto* actions = new QHBoxLayout(actionBox_);
  actions->setContentsMargins(0, 0, 0, 0);
  actions->setSpacing(6);
  QWidget* texts = new QWidget;
  auto* tc = new QVBoxLayout(texts);
  tc->setContentsMargins(0, 0, 0, 0);
  tc->setSpacing(look == Look::card ? 4 : 2);
  // The tag goes under the title when the card is too narrow for both.
  auto* titleRow = new WrappingLine(6, 3);
  titleRow->addWidget(title_);
  titleRow->addWidget(tag_);
  tc->addLayout(titleRow);
  tc->addWidget(detail_);
  auto* trailing = new QWidget;
  auto* tr = new QHBoxLayout(trailing);
  tr->setContentsMargins(0, 0, 0, 0);
  tr->addWidget(actionBox_);
  tr->addWidget(done_);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  if (look == Look::card) {
    auto* panel = new Panel(14);
    auto* row = new QHBoxLayout(panel);
    row->setSpacing(12);
    row->addWidget(texts, 1);
    row->addSpacing(6);
    row->addWidget(trailing, 0, Qt::AlignVCenter);
    outer->addWidget(panel);
  } else {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(18, 13, 18, 13);
    row->setSpacing(14);
    row->addWidget(new SymbolSquare(textsFor(kind, look).symbol), 0, Qt::AlignVCenter);
    row->addWidget(texts, 1);
    row->addSpacing(8);
    row->addWidget(trailing, 0, Qt::AlignVCenter);
    outer->addLayout(row);
  }
  connect(&permissions_, &Permissions::accessibilityChanged, this, &PermissionCard::refresh);
  connect(&permissions_, &Permissions::screenChanged, this, &PermissionCard::refresh);
  connect(&permissions_, &Permissions::calendarChanged, this, &PermissionCard::refresh);
  connect(&permissions_, &Permissions::screenPendingRelaunchChanged, this, &PermissionCard::refresh);
  connect(&permissions_, &Permissions::restartNoteChanged, this, &PermissionCard::refresh);
  if (guide_) connect(guide_, &PermissionGuide::kindChanged, this, &PermissionCard::refresh);
  refresh();
}

bool PermissionCard::granted() const { return permissions_.isGranted(kind_); }
bool PermissionCard::guideShowing() const { return guide_ && guide_->kind() == kind_; }
bool PermissionCard::pendingRelaunch() const {
  return kind_ == PermissionKind::screen && !granted() && permissions_.screenPendingRelaunch();
}

QString PermissionCard::title() const { return title_->text(); }
QString PermissionCard::detail() const { return detail_->text(); }
bool PermissionCard::showsDone() const { return !done_->isHidden(); }

QStringList PermissionCard::actions() const {
  QStringList out;
  if (actionBox_->isHidden()) return out;
  for (auto* b : actionBox_->findChildren<PillButton*>()) out << b->text();
  return out;
}

void PermissionCard::refresh() {
  const CardTexts t = textsFor(kind_, look_);
  const bool isGranted = granted();
  const bool guide = guideShowing();
  const bool pending = pendingRelaunch();
  title_->setText(isGranted && look_ == Look::card ? t.grantedTitle : t.title);
  title_->setMinimumWidth(title_->sizeHint().width());  // the title never shrinks; the detail wraps
  tag_->setText(t.label);
  tag_->setVisible(look_ == Look::card && !isGranted && !t.label.isEmpty());
  // The card says "restart" only while the guide is away; the row whenever
  // a restart is pending.
  const bool restartLine = look_ == Look::card ? pending && !guide : pending;
  // Apps that were open when the bus came on show no suggestions until they
  // restart: the card says so once accessibility is on.
  // The card's title already says it is on.
  QString granted = t.grantedDetail;
  if (kind_ == PermissionKind::accessibility && !permissions_.restartNote().isEmpty()) {
    granted = permissions_.restartNote();
    if (granted.startsWith(t.grantedTitle)) granted = granted.mid(t.grantedTitle.size()).trimmed();
  }
  // A calendar asked for and not found says so, rather than nothing.
  const bool calendarMissing = kind_ == PermissionKind::calendar && !isGranted && Permissions::wasAsked(kind_);
  detail_->setText(isGranted && look_ == Look::card ? granted
                   : restartLine                     ? restartText
                   : calendarMissing                 ? calendarMissingText
                                                     : t.detail);

  for (QWidget* old : actionBox_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) old->deleteLater();
  for (QWidget* old : actionBox_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) old->setParent(nullptr);
  auto* layout = static_cast<QHBoxLayout*>(actionBox_->layout());
  auto add = [&](PillButton* b, std::function<void()> run) {
    b->setObjectName(QStringLiteral("permission.") + rawValue(kind_) + u'.' + b->text());
    connect(b, &QAbstractButton::clicked, this, [run = std::move(run)] { run(); });
    layout->addWidget(b);
  };
  Permissions* perms = &permissions_;
  const PermissionKind k = kind_;
  done_->setVisible(isGranted);
  actionBox_->setVisible(!isGranted);
  if (isGranted) return;
  if (pending && !guide) {
    add(new SmallSecondaryPill(QStringLiteral("Settings")), [perms, k] { perms->request(k); });
    add(new SmallPrimaryPill(QStringLiteral("Restart"), true), [perms] { perms->relaunch(); });
  } else if (!guide) {
    PillButton* enable = look_ == Look::card ? static_cast<PillButton*>(new SmallPrimaryPill(QStringLiteral("Enable"), true))
                                             : new SmallSecondaryPill(QStringLiteral("Enable"));
    // An answer that changes nothing still changes what the card says.
    QPointer<PermissionCard> self(this);
    add(enable, [self, perms, k] {
      perms->request(k);
      if (self) self->refresh();
    });
  } else if (k == PermissionKind::calendar) {
    // The calendar's place is the folder of its files.
    add(new SmallSecondaryPill(QStringLiteral("Open Calendar Folder")), [perms, k] { perms->openSettings(k); });
  } else {
    // No desktop settings pane grants these; asking again is what helps.
    add(new SmallSecondaryPill(QStringLiteral("Try Again")), [perms, k] { perms->request(k); });
  }
}

// --- Access step ---

QWidget* makeAccessStep(const StepContext& c, QWidget* parent) {
  Onboarding& o = c.onboarding;
  Permissions& perms = c.permissions ? *c.permissions : Permissions::shared();
  PermissionGuide* guide = &PermissionGuide::shared();
  auto* next = new NextButton(QStringLiteral("Continue"), {.enabled = perms.accessibility()}, [&o] { o.next(); });
  next->setObjectName(QStringLiteral("onboarding.next"));
  QObject::connect(&perms, &Permissions::accessibilityChanged, next, [next, &perms] { next->setEnabled(perms.accessibility()); });

  auto* title = new StepTitle(accentTitle(QStringLiteral("Set up Quenbrook"), QStringLiteral("in 30 seconds"), true),
                              QStringLiteral("Everything stays on your computer. Nothing is sent out."), Qt::AlignLeft);
  title->setObjectName(QStringLiteral("onboarding.title"));
  auto* left = new QWidget;
  left->setFixedWidth(370 + 2 * Panel::shadowMargin);
  auto* lc = new QVBoxLayout(left);
  lc->setContentsMargins(0, 0, 0, 0);
  lc->setSpacing(0);
  auto* titleBox = new QWidget;
  auto* tb = new QVBoxLayout(titleBox);
  tb->setContentsMargins(Panel::shadowMargin, 0, Panel::shadowMargin, 18 - Panel::shadowMargin);
  tb->addWidget(title);
  lc->addWidget(titleBox);
  lc->addWidget(new PermissionCard(PermissionKind::accessibility, PermissionCard::Look::card, perms, guide));
  lc->addSpacing(10 - 2 * Panel::shadowMargin);
  lc->addWidget(new PermissionCard(PermissionKind::screen, PermissionCard::Look::card, perms, guide));

  QWidget* picture = makeIllustration(Illustration::settingsPane, nullptr);
  picture->setObjectName(QStringLiteral("onboarding.pane"));
  auto showPane = [picture, &perms, guide] {
    const PermissionKind k = shownPaneKind(perms, guide);
    picture->setProperty("paneName", PermissionGuide::paneName(k));
    picture->setProperty("granted", perms.isGranted(k));
  };
  showPane();
  for (auto signal : {&Permissions::accessibilityChanged, &Permissions::screenChanged, &Permissions::calendarChanged})
    QObject::connect(&perms, signal, picture, showPane);
  QObject::connect(guide, &PermissionGuide::kindChanged, picture, showPane);

  auto* body = new QWidget;
  auto* row = new QHBoxLayout(body);
  row->setContentsMargins(28 - Panel::shadowMargin, 0, 28, 0);
  row->setSpacing(32 - Panel::shadowMargin);
  row->addWidget(left, 0, Qt::AlignVCenter);
  row->addWidget(picture, 0, Qt::AlignVCenter);
  return new StepLayout([&o] { o.back(); }, body, {next}, parent);
}

// --- Context step ---

QWidget* makeContextStep(const StepContext& c, QWidget* parent) {
  Onboarding& o = c.onboarding;
  Permissions& perms = c.permissions ? *c.permissions : Permissions::shared();
  AppStore* store = c.store;
  PermissionGuide* guide = &PermissionGuide::shared();

  auto* field = new QLineEdit;
  field->setObjectName(QStringLiteral("onboarding.name"));
  field->setPlaceholderText(QStringLiteral("Your name"));
  field->setFont(uiFont(13));
  field->setFixedSize(170, 30);
  field->setTextMargins(6, 0, 6, 0);
  field->setStyleSheet(QStringLiteral("QLineEdit { background: #f7f7f7; border: 1px solid #e5e5e5; border-radius: 8px; }"));
  field->setText(store ? initialName(store->aboutMe()) : QString());
  QPointer<QLineEdit> name(field);
  auto save = [name, store] {
    if (store && name) saveName(name->text(), *store);
  };
  new SaveOnReturn(*field, save);

  auto* skip = new NextButton(QStringLiteral("Skip"), {.outline = true, .returnKey = false, .chip = false}, [save, &o] {
    save();
    o.next();
  });
  skip->setObjectName(QStringLiteral("onboarding.skip"));
  auto* next = new NextButton(QStringLiteral("Continue"), {}, [save, &o] {
    save();
    o.next();
  });
  next->setObjectName(QStringLiteral("onboarding.next"));
  auto canContinue = [name, &perms] {
    QString n = name ? name->text() : QString();
    while (!n.isEmpty() && (n.front() == u' ' || n.front() == u'\t')) n.remove(0, 1);
    while (!n.isEmpty() && (n.back() == u' ' || n.back() == u'\t')) n.chop(1);
    return perms.calendar() || !n.isEmpty();
  };
  auto update = [next, canContinue] { next->setEnabled(canContinue()); };
  update();
  QObject::connect(field, &QLineEdit::textChanged, next, update);
  QObject::connect(&perms, &Permissions::calendarChanged, next, update);

  auto* title = new StepTitle(QStringLiteral("Give it context <span style=\"font-size:17pt; font-weight:400; "
                                             "color:#737373\">(optional)</span>"),
                              QStringLiteral("This is where Quenbrook gets powerful: it knows who you are and who you're "
                                             "meeting, so suggestions sound like you and get the details right."),
                              Qt::AlignLeft);
  title->setObjectName(QStringLiteral("onboarding.title"));
  auto* panel = new Panel(0);
  auto* pc = new QVBoxLayout(panel);
  pc->setSpacing(0);
  pc->addWidget(contextRow(QStringLiteral("person"), QStringLiteral("Your name"),
                           QStringLiteral("So suggestions can sign off as you."), field));
  pc->addWidget(hairlineRule());
  pc->addWidget(new PermissionCard(PermissionKind::calendar, PermissionCard::Look::row, perms, guide));
  pc->addWidget(hairlineRule());
  pc->addWidget(comingSoon());

  auto* body = new QWidget;
  body->setFixedWidth(620 + 2 * Panel::shadowMargin);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16 - Panel::shadowMargin);
  column->addWidget(alignedWithPanels(title));
  column->addWidget(panel);
  return new StepLayout(
      [save, &o] {
        save();
        o.back();
      },
      body, {skip, next}, parent);
}

}  // namespace quen
