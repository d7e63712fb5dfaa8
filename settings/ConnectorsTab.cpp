#include "settings/ConnectorsTab.h"

#include "context/ClipboardConnector.h"
#include "memory/LocalConnectors.h"
#include "memory/RecentWindows.h"
#include "settings/MemoryCards.h"
#include "settings/PanelText.h"
#include "settings/styles/Palette.h"
#include "settings/styles/Pills.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QGridLayout>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace quen {
namespace {

QString plural(int n, const char* word) {
  return QString::number(n) + QLatin1Char(' ') + QLatin1String(word) + (n == 1 ? QString() : QStringLiteral("s"));
}

QString calendarDetail(const LocalConnectors::CalendarState& state) {
  using Kind = LocalConnectors::CalendarState::Kind;
  switch (state.kind) {
    case Kind::off: return QStringLiteral("Events from the .ics calendars on this computer");
    case Kind::needsAccess: return QStringLiteral("No .ics calendar in the folders below yet");
    case Kind::denied: return QStringLiteral("Calendar files found, but they can't be read");
    case Kind::notFound: return QStringLiteral("Stayed off: no .ics calendar in the folders below");
    case Kind::on: return QString::number(state.events) + QStringLiteral(" events in the last and next 7 days");
  }
  return {};
}

QString recentDetail(const RecentWindows& recent) {
  if (!recent.enabled())
    return QStringLiteral("What you read in other apps in the last 10 minutes. Kept in memory, never saved");
  if (!recent.problem().isEmpty()) return recent.problem();
  const int n = recent.recentCount();
  if (n == 0) return QStringLiteral("Waiting for windows you stay on for a couple of seconds");
  return plural(n, "window") + QStringLiteral(" from the last 10 minutes, in memory only");
}

QString clipboardDetail(ClipboardConnector::State state) {
  using State = ClipboardConnector::State;
  switch (state) {
    case State::off: return QStringLiteral("Text you copied in the last 3 minutes. Read only when you type, never saved");
    case State::needsAllow: return QStringLiteral("Waiting for the clipboard: quit and reopen Quenbrook");
    case State::denied: return QStringLiteral("The clipboard can't be read in this session");
    case State::on: return QStringLiteral("Text you copied in the last 3 minutes. Passwords and keys are left out");
  }
  return {};
}

struct Soon {
  const char* name;
  const char* blurb;
};
constexpr Soon comingSoonList[] = {
    {"Granola", "Meeting notes"},
    {"Linear", "Issues assigned to you"},
    {"GitHub", "Your open PRs and reviews"},
    {"Slack", "Threads you're part of"},
};

}  // namespace

ConnectorsTab::ConnectorsTab(Connectors connectors, QWidget* parent) : QWidget(parent), connectors_(connectors) {
  Q_ASSERT(connectors_.calendar && connectors_.recentWindows && connectors_.clipboard);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  column->addWidget(panelHeading(QStringLiteral("Connectors"), this));
  column->addWidget(panelLabel(QStringLiteral("Read on this computer and used only in on-device suggestions. Nothing "
                                              "is synced to a server."),
                               15, QFont::Normal, Palette::muted(), this));

  LocalConnectors* calendar = connectors_.calendar;
  calendar_ = new ConnectorRow(QStringLiteral("calendar"), QStringLiteral("Calendar"),
                               [this, calendar](bool on) {
                                 // Asking for access may wait for the user: run it after this click.
                                 QPointer<ConnectorsTab> self(this);
                                 QTimer::singleShot(0, calendar, [self, calendar, on] {
                                   calendar->setCalendarEnabled(on);
                                   if (self) self->refresh();
                                 });
                               },
                               this);
  addSpaced(*column, calendar_, 6);
  calendarFolders_ = panelLabel(QString(), 12.5, QFont::Normal, Palette::muted(), this, true);
  calendarFolders_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(calendarFolders_);
  addFolder_ = new SmallSecondaryPill(QStringLiteral("Add Calendar Folder…"), this);
  column->addWidget(addFolder_, 0, Qt::AlignLeft);
  connect(addFolder_, &QAbstractButton::clicked, this, [this, calendar] {
    const QString folder = chooseFolder_ ? chooseFolder_(this) : QString();
    if (folder.isEmpty()) return;
    calendar->addCalendarFolder(folder);
    refresh();
  });

  RecentWindows* recent = connectors_.recentWindows;
  recent_ = new ConnectorRow(QStringLiteral("clock.arrow.circlepath"), QStringLiteral("Recent windows"),
                             [recent](bool on) { recent->setEnabled(on); }, this);
  column->addWidget(recent_);

  ClipboardConnector* clipboard = connectors_.clipboard;
  clipboard_ = new ConnectorRow(QStringLiteral("doc.on.clipboard"), QStringLiteral("Clipboard"),
                                [clipboard](bool on) { clipboard->setEnabled(on); }, this);
  column->addWidget(clipboard_);

  addSpaced(*column, panelLabel(QStringLiteral("Coming soon"), 12, QFont::DemiBold, QColor(163, 163, 163), this, false),
            8);
  auto* grid = new QGridLayout;
  grid->setVerticalSpacing(8);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  int index = 0;
  for (const Soon& soon : comingSoonList) {
    auto* card = new ComingSoonCard(QString::fromUtf8(soon.name), QString::fromUtf8(soon.blurb), this);
    comingSoon_ << card;
    grid->addWidget(card, index / 2, index % 2, Qt::AlignVCenter);
    ++index;
  }
  column->addLayout(grid);

  connect(calendar, &LocalConnectors::calendarStateChanged, this, &ConnectorsTab::refresh);
  connect(calendar, &LocalConnectors::calendarEnabledChanged, this, &ConnectorsTab::refresh);
  connect(recent, &RecentWindows::enabledChanged, this, &ConnectorsTab::refresh);
  connect(recent, &RecentWindows::problemChanged, this, &ConnectorsTab::refresh);
  connect(recent, &RecentWindows::entriesChanged, this, &ConnectorsTab::refresh);
  connect(clipboard, &ClipboardConnector::enabledChanged, this, &ConnectorsTab::refresh);
  connect(clipboard, &ClipboardConnector::stateChanged, this, &ConnectorsTab::refresh);
  // Back in the application: a clipboard setting changed meanwhile shows.
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this, clipboard](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive && isVisible()) clipboard->refreshState();
  });
  refresh();
}

QString ConnectorsTab::chooseFolderWithDialog(QWidget* parent) {
  return QFileDialog::getExistingDirectory(parent, QStringLiteral("Add a calendar folder"), QDir::homePath());
}

QString ConnectorsTab::foldersText(const QStringList& folders) {
  if (folders.isEmpty()) return {};
  QStringList shown;
  const QString home = QDir::homePath();
  for (const QString& f : folders)
    shown << (f == home || f.startsWith(home + u'/') ? u'~' + f.mid(home.size()) : f);
  return QStringLiteral("Reads the .ics files in ") + shown.join(QStringLiteral(", ")) + u'.';
}

void ConnectorsTab::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  connectors_.calendar->refreshState();
  connectors_.clipboard->refreshState();
  refresh();
}

void ConnectorsTab::refresh() {
  const LocalConnectors& calendar = *connectors_.calendar;
  const LocalConnectors::CalendarState state = calendar.calendarState();
  calendar_->showState(calendarDetail(state), calendar.calendarEnabled());
  calendarFolders_->setText(foldersText(calendar.calendarFolders()));
  calendarFolders_->setVisible(!calendarFolders_->text().isEmpty());
  recent_->showState(recentDetail(*connectors_.recentWindows), connectors_.recentWindows->enabled());
  const ClipboardConnector::State clip = connectors_.clipboard->state();
  clipboard_->showState(clipboardDetail(clip), connectors_.clipboard->enabled());
}

}  // namespace quen
