#pragma once
// The settings window: a frosted card over a sky, holding a sidebar (mark,
// name, tagline, the panel list, the version line) and, to its right, the
// chosen panel in a scroll area. Every panel is made with the window and
// keeps its drafts and forms while the window lives; nothing of it is
// persisted. The Dev panel has no sidebar entry: it shows only in a view
// made for it. Main thread only.

#include "core/Clock.h"
#include "records/AppVersion.h"
#include "records/PersistentModel.h"

#include <QAbstractButton>
#include <QIcon>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;
class QStackedWidget;

namespace quen {

class AppStore;
class ClipboardConnector;
class DevPanel;
class DisabledSitesPanel;
class FeedbackPanel;
class LocalConnectors;
class LocalModelEngine;
class MemoryPanel;
class ModelsPanel;
class PhrasesPanel;
class PreferencesPanel;
class RecentWindows;
class SidebarEntry;
class TrainingLog;
class WritingMemory;

// The title of a panel's sidebar entry.
QString settingsPanelTitle(SettingsPanel panel);

class PillButton;
class UpdateControl;

class SettingsView : public QWidget {
  Q_OBJECT
 public:
  struct Services {
    // Opens an application window by identifier (the window registry); an
    // unknown identifier opens nothing.
    std::function<void(const QString&)> openWindow;
    // Returns the onboarding to its first step and shows it.
    std::function<void()> viewOnboarding;
    TrainingLog* trainingLog = nullptr;  // null: the shared training log
    // The running connectors and memories, so that a switch here reaches
    // the objects that serve suggestions. Required.
    LocalConnectors* calendar = nullptr;
    RecentWindows* recentWindows = nullptr;
    WritingMemory* writingMemory = nullptr;
    ClipboardConnector* clipboard = nullptr;  // null: the shared clipboard connector
    LocalModelEngine* localEngine = nullptr;  // null: the shared local model engine
    Clock* clock = &Clock::system();
    AppVersion version = AppVersion::current();
    QIcon mark;  // the application mark at the top of the sidebar
    UpdateControl* updates = nullptr;  // none: the row holds the version alone
    // Set when the session has no tray to quit from: a Quit button then sits
    // under the version line.
    std::function<void()> quit;
  };

  SettingsView(AppStore& store, Services services, SettingsPanel panel = SettingsPanel::preferences,
               QWidget* parent = nullptr);
  ~SettingsView() override;

  SettingsPanel panel() const { return panel_; }
  void setPanel(SettingsPanel panel);

  AppStore& store() const { return store_; }
  const Services& services() const { return services_; }

  // The parts tests and the panels look at.
  QList<SidebarEntry*> sidebarEntries() const { return entries_; }
  SidebarEntry* entry(SettingsPanel panel) const;
  QWidget* card() const { return card_; }
  QLabel* versionLabel() const { return version_; }
  PillButton* updateButton() const { return update_; }
  PillButton* quitButton() const { return quit_; }
  QWidget* panelWidget(SettingsPanel panel) const;
  PreferencesPanel* preferences() const { return preferences_; }
  ModelsPanel* models() const { return models_; }
  MemoryPanel* memory() const { return memory_; }
  FeedbackPanel* feedback() const { return feedback_; }
  DisabledSitesPanel* disabledSites() const { return disabledSites_; }
  PhrasesPanel* phrases() const { return phrases_; }
  DevPanel* dev() const { return dev_; }

  static constexpr int cardWidth = 832;
  static constexpr int cardHeight = 704;
  static constexpr int sidebarWidth = 232;
  static constexpr int minimumWidth = 880;
  static constexpr int minimumHeight = 760;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QWidget* makeSidebar();
  QScrollArea* makePage(SettingsPanel panel, QWidget* content);

  AppStore& store_;
  Services services_;
  SettingsPanel panel_;
  QWidget* card_ = nullptr;
  QList<SidebarEntry*> entries_;
  QLabel* version_ = nullptr;
  PillButton* update_ = nullptr;
  PillButton* quit_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  QList<QPair<SettingsPanel, QScrollArea*>> pageOf_;
  PreferencesPanel* preferences_ = nullptr;
  ModelsPanel* models_ = nullptr;
  MemoryPanel* memory_ = nullptr;
  FeedbackPanel* feedback_ = nullptr;
  DisabledSitesPanel* disabledSites_ = nullptr;
  PhrasesPanel* phrases_ = nullptr;
  DevPanel* dev_ = nullptr;
};

// A sidebar entry: the title on a capsule, ink with a white title when
// selected, clear with an ink title otherwise. The whole capsule clicks.
class SidebarEntry : public QAbstractButton {
  Q_OBJECT
 public:
  SidebarEntry(SettingsPanel panel, QWidget* parent = nullptr);
  SettingsPanel panel() const { return panel_; }
  bool selected() const { return selected_; }
  void setSelected(bool selected);
  QColor fillColor() const;
  QColor titleColor() const;

  QSize sizeHint() const override;
  static constexpr int height = 36;
  static constexpr int padding = 14;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  SettingsPanel panel_;
  bool selected_ = false;
};

}  // namespace quen
