#include "settings/MemoryPanel.h"

#include "settings/AboutTab.h"
#include "settings/ConnectorsTab.h"
#include "settings/PanelText.h"
#include "settings/VoiceTab.h"
#include "settings/styles/Cards.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace quen {

QString memoryTabTitle(MemoryTab tab) {
  switch (tab) {
    case MemoryTab::about: return QStringLiteral("About");
    case MemoryTab::connectors: return QStringLiteral("Connectors");
    case MemoryTab::voice: return QStringLiteral("Voice");
  }
  return {};
}

MemoryPanel::MemoryPanel(AppStore& store, Services services, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(panelHeading(QStringLiteral("Memory"), this));
  QList<QVariant> items;
  for (MemoryTab t : allCases<MemoryTab>()) items << QVariant::fromValue(int(t));
  bar_ = new PillBar(items, [](const QVariant& t) { return memoryTabTitle(MemoryTab(t.toInt())); }, this);
  addSpaced(*column, bar_, 18);
  column->addSpacing(22);

  tabs_ = new FittedStack(this);  // each tab as tall as its own content
  about_ = new AboutTab(store);
  connectors_ = new ConnectorsTab({services.calendar, services.recentWindows, services.clipboard});
  voice_ = new VoiceTab(store, *services.writingMemory, *services.clock);
  tabs_->addWidget(about_);
  tabs_->addWidget(connectors_);
  tabs_->addWidget(voice_);
  column->addWidget(tabs_);

  connect(bar_, &PillBar::selected, this, [this](const QVariant& t) { setTab(MemoryTab(t.toInt())); });
  setTab(MemoryTab::about);
}

void MemoryPanel::setTab(MemoryTab tab) {
  tab_ = tab;
  bar_->setSelection(QVariant::fromValue(int(tab)));
  switch (tab) {
    case MemoryTab::about: tabs_->setCurrentWidget(about_); break;
    case MemoryTab::connectors: tabs_->setCurrentWidget(connectors_); break;
    case MemoryTab::voice: tabs_->setCurrentWidget(voice_); break;
  }
}

}  // namespace quen
