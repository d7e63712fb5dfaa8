#pragma once
// The Memory panel: its heading, a bar of three tabs (About, Connectors,
// Voice) and the chosen tab. The chosen tab is window state: About when the
// window is made, kept while it lives. Main thread only.

#include "core/Clock.h"
#include "records/PersistentModel.h"

#include <QString>
#include <QWidget>

class QStackedWidget;

namespace quen {

class AboutTab;
class AppStore;
class ClipboardConnector;
class ConnectorsTab;
class LocalConnectors;
class PillBar;
class RecentWindows;
class VoiceTab;
class WritingMemory;

QString memoryTabTitle(MemoryTab tab);

class MemoryPanel : public QWidget {
  Q_OBJECT
 public:
  struct Services {
    LocalConnectors* calendar = nullptr;      // required
    RecentWindows* recentWindows = nullptr;   // required
    ClipboardConnector* clipboard = nullptr;  // required
    WritingMemory* writingMemory = nullptr;   // required
    Clock* clock = &Clock::system();
  };

  MemoryPanel(AppStore& store, Services services, QWidget* parent = nullptr);

  MemoryTab tab() const { return tab_; }
  void setTab(MemoryTab tab);

  PillBar* tabBar() const { return bar_; }
  AboutTab* about() const { return about_; }
  ConnectorsTab* connectors() const { return connectors_; }
  VoiceTab* voice() const { return voice_; }

 private:
  MemoryTab tab_ = MemoryTab::about;
  PillBar* bar_;
  QStackedWidget* tabs_;
  AboutTab* about_;
  ConnectorsTab* connectors_;
  VoiceTab* voice_;
};

}  // namespace quen
