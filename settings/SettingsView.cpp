#include "settings/SettingsView.h"

#include "context/ClipboardConnector.h"
#include "core/MainThread.h"
#include "engines/LocalModelEngine.h"
#include "records/TrainingLog.h"
#include "settings/DevPanel.h"
#include "settings/DisabledSitesPanel.h"
#include "settings/FeedbackPanel.h"
#include "settings/MemoryPanel.h"
#include "settings/ModelsPanel.h"
#include "settings/PanelText.h"
#include "settings/PhrasesPanel.h"
#include "settings/PreferencesPanel.h"
#include "settings/UpdateControl.h"
#include "settings/styles/Cards.h"
#include "settings/styles/Palette.h"
#include "settings/styles/Pills.h"
#include "settings/styles/Shapes.h"
#include "settings/styles/Sky.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quen {
namespace {

// The application mark: the icon clipped to a rounded square.
class AppMarkTile : public QWidget {
 public:
  AppMarkTile(QIcon icon, QWidget* parent) : QWidget(parent), icon_(std::move(icon)) { setFixedSize(40, 40); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = continuousRoundedRect(QRectF(0, 0, 40, 40), 14);
    p.setClipPath(shape);
    if (icon_.isNull()) {
      p.fillPath(shape, Palette::ink());
      p.setPen(Palette::paper());
      p.setFont(uiFont(20, QFont::DemiBold));
      p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Q"));
    } else {
      p.drawPixmap(rect(), icon_.pixmap(QSize(40, 40), devicePixelRatioF()));
    }
  }

 private:
  QIcon icon_;
};

// A 1-point vertical hairline.
QWidget* verticalRule(QWidget* parent) {
  QWidget* rule = hairlineRule(parent);
  rule->setFixedHeight(QWIDGETSIZE_MAX);
  rule->setMinimumHeight(0);
  rule->setFixedWidth(1);
  return rule;
}

// The column spacing each panel's content is laid out with.
int panelSpacing(SettingsPanel panel) {
  switch (panel) {
    case SettingsPanel::models: return 10;
    case SettingsPanel::phrases:
    case SettingsPanel::disabledSites:
    case SettingsPanel::feedback: return 8;
    case SettingsPanel::dev: return 10;
    case SettingsPanel::preferences:
    case SettingsPanel::memory: return 0;
  }
  return 0;
}

}  // namespace

QString settingsPanelTitle(SettingsPanel panel) {
  switch (panel) {
    case SettingsPanel::preferences: return QStringLiteral("Preferences");
    case SettingsPanel::models: return QStringLiteral("Models");
    case SettingsPanel::memory: return QStringLiteral("Memory");
    case SettingsPanel::phrases: return QStringLiteral("Common phrases");
    case SettingsPanel::disabledSites: return QStringLiteral("Disabled sites");
    case SettingsPanel::feedback: return QStringLiteral("Feedback");
    case SettingsPanel::dev: return QStringLiteral("Dev");
  }
  return {};
}

// ---- Sidebar entry -------------------------------------------------------------------

SidebarEntry::SidebarEntry(SettingsPanel panel, QWidget* parent) : QAbstractButton(parent), panel_(panel) {
  setText(settingsPanelTitle(panel));
  setFont(uiFont(14.5, QFont::DemiBold));
  setFixedHeight(height);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  PointerCursor{}.applyTo(*this);
  setAccessibleName(text());
}

void SidebarEntry::setSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  update();
}

QColor SidebarEntry::fillColor() const { return selected_ ? Palette::ink() : QColor(Qt::transparent); }
QColor SidebarEntry::titleColor() const { return selected_ ? Palette::paper() : Palette::ink(); }

QSize SidebarEntry::sizeHint() const {
  return {fontMetrics().horizontalAdvance(text()) + 2 * padding, height};
}

void SidebarEntry::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (selected_) p.fillPath(capsule(QRectF(rect())), fillColor());
  p.setPen(titleColor());
  p.setFont(font());
  p.drawText(rect().adjusted(padding, 0, -padding, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
}

// ---- Window --------------------------------------------------------------------------

SettingsView::SettingsView(AppStore& store, Services services, SettingsPanel panel, QWidget* parent)
    : QWidget(parent), store_(store), services_(std::move(services)), panel_(panel) {
  QUEN_ASSERT_MAIN_THREAD();
  if (!services_.trainingLog) services_.trainingLog = &TrainingLog::shared();
  if (!services_.clipboard) services_.clipboard = &ClipboardConnector::shared();
  if (!services_.localEngine) services_.localEngine = &LocalModelEngine::shared();
  Q_ASSERT(services_.calendar && services_.recentWindows && services_.writingMemory);
  setMinimumSize(minimumWidth, minimumHeight);

  auto* root = new QGridLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  card_ = new FrostedCard(32, this);
  card_->setFixedSize(cardWidth, cardHeight);
  root->addWidget(card_, 0, 0, Qt::AlignCenter);

  auto* row = new QHBoxLayout(card_);
  row->setContentsMargins(24, 24, 24, 24);
  row->setSpacing(0);
  row->addWidget(makeSidebar());
  row->addWidget(verticalRule(card_));

  pages_ = new QStackedWidget(card_);
  preferences_ = new PreferencesPanel(store_);
  models_ = new ModelsPanel(store_, *services_.localEngine);
  memory_ = new MemoryPanel(store_, {services_.calendar, services_.recentWindows, services_.clipboard,
                                     services_.writingMemory, services_.clock});
  feedback_ = new FeedbackPanel(store_);
  disabledSites_ = new DisabledSitesPanel(store_);
  phrases_ = new PhrasesPanel(store_);
  DevPanel::Services dev;
  dev.openWindow = services_.openWindow;
  dev.viewOnboarding = services_.viewOnboarding;
  dev.trainingLog = services_.trainingLog;
  dev.writingMemory = services_.writingMemory;
  dev_ = new DevPanel(std::move(dev));
  for (SettingsPanel p : allCases<SettingsPanel>()) {
    QWidget* content = nullptr;
    switch (p) {
      case SettingsPanel::preferences: content = preferences_; break;
      case SettingsPanel::feedback: content = feedback_; break;
      case SettingsPanel::disabledSites: content = disabledSites_; break;
      case SettingsPanel::phrases: content = phrases_; break;
      case SettingsPanel::dev: content = dev_; break;
      case SettingsPanel::models: content = models_; break;
      case SettingsPanel::memory: content = memory_; break;
    }
    if (auto* column = qobject_cast<QBoxLayout*>(content->layout())) column->setSpacing(panelSpacing(p));
    pages_->addWidget(makePage(p, content));
  }
  row->addWidget(pages_, 1);

  applyLightLook(*this);
  setPanel(panel);
}

SettingsView::~SettingsView() = default;

QWidget* SettingsView::makeSidebar() {
  auto* sidebar = new QWidget(card_);
  sidebar->setFixedWidth(sidebarWidth);
  auto* column = new QVBoxLayout(sidebar);
  column->setContentsMargins(16, 24, 16, 20);
  column->setSpacing(0);
  column->addWidget(new AppMarkTile(services_.mark, sidebar), 0, Qt::AlignLeft);
  column->addSpacing(12);
  QLabel* name = panelLabel(QStringLiteral("Quenbrook"), 19, QFont::DemiBold, Palette::ink(), sidebar, false);
  QFont nameFont = name->font();
  nameFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
  name->setFont(nameFont);
  column->addWidget(name);
  column->addSpacing(2);
  column->addWidget(panelLabel(QStringLiteral("Fly through your inputs"), 15, QFont::Normal, Palette::muted(),
                               sidebar, false));
  column->addSpacing(22);

  auto* list = new QVBoxLayout;
  list->setSpacing(3);
  for (SettingsPanel p : sidebarPanels()) {
    auto* e = new SidebarEntry(p, sidebar);
    connect(e, &QAbstractButton::clicked, this, [this, p] { setPanel(p); });
    entries_ << e;
    list->addWidget(e);
  }
  column->addLayout(list);
  column->addStretch(1);

  auto* update = new QHBoxLayout;
  update->setContentsMargins(6, 0, 6, 0);
  update->setSpacing(10);
  if (UpdateControl* updates = services_.updates) {
    update_ = new SmallPrimaryPill(QStringLiteral("Update"), true, sidebar);
    auto refresh = [this, updates] {
      const std::optional<QString> waiting = updates->pendingVersion();
      const bool enabled = waiting || updates->canCheckForUpdates();
      update_->setEnabled(enabled);
      update_->setLooksEnabled(enabled);
      update_->setToolTip(waiting ? "Restart into version " + *waiting : QStringLiteral("Check for a newer version"));
    };
    connect(updates, &UpdateControl::pendingVersionChanged, this, refresh);
    connect(updates, &UpdateControl::canCheckForUpdatesChanged, this, refresh);
    connect(update_, &QAbstractButton::clicked, this, [updates] {
      if (updates->pendingVersion())
        updates->installPendingNow();
      else
        updates->checkForUpdates();
    });
    refresh();
    update->addWidget(update_, 0, Qt::AlignVCenter);
  }
  version_ = panelLabel(services_.version.label(), 13, QFont::Normal, Palette::muted(), sidebar, false);
  version_->setToolTip(services_.version.withBuild());
  update->addWidget(version_, 0, Qt::AlignVCenter);
  update->addStretch(1);
  column->addLayout(update);
  if (services_.quit) {
    quit_ = new SmallSecondaryPill(QStringLiteral("Quit Quenbrook"), sidebar);
    quit_->setToolTip(QStringLiteral("There is no tray icon in this session; start Quenbrook again to bring this window back"));
    connect(quit_, &QAbstractButton::clicked, this, [quit = services_.quit] { quit(); });
    column->addSpacing(10);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(6, 0, 6, 0);
    row->addWidget(quit_);
    row->addStretch(1);
    column->addLayout(row);
  }
  return sidebar;
}

QScrollArea* SettingsView::makePage(SettingsPanel panel, QWidget* content) {
  auto* area = new QScrollArea;
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  area->viewport()->setAutoFillBackground(false);
  auto* holder = new QWidget;
  auto* padding = new QVBoxLayout(holder);
  padding->setContentsMargins(30, 30, 30, 30);
  padding->addWidget(content);
  padding->addStretch(1);
  area->setWidget(holder);
  holder->setAutoFillBackground(false);  // after setWidget, which turns it on
  area->setObjectName(QStringLiteral("page-") + settingsPanelTitle(panel));
  pageOf_.append({panel, area});
  return area;
}

void SettingsView::setPanel(SettingsPanel panel) {
  panel_ = panel;
  for (SidebarEntry* e : std::as_const(entries_)) e->setSelected(e->panel() == panel);
  for (const auto& [p, area] : std::as_const(pageOf_))
    if (p == panel) pages_->setCurrentWidget(area);
}

SidebarEntry* SettingsView::entry(SettingsPanel panel) const {
  for (SidebarEntry* e : entries_)
    if (e->panel() == panel) return e;
  return nullptr;
}

QWidget* SettingsView::panelWidget(SettingsPanel panel) const {
  switch (panel) {
    case SettingsPanel::preferences: return preferences_;
    case SettingsPanel::feedback: return feedback_;
    case SettingsPanel::disabledSites: return disabledSites_;
    case SettingsPanel::phrases: return phrases_;
    case SettingsPanel::dev: return dev_;
    case SettingsPanel::models: return models_;
    case SettingsPanel::memory: return memory_;
  }
  return nullptr;
}

void SettingsView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // A drawn sky stands for the picture, with the tint over it.
  paintSky(p, rect(), QColor(187, 212, 235, qRound(0.25 * 255)), QColor(233, 238, 244, qRound(0.15 * 255)));
}

}  // namespace quen
