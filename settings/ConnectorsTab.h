#pragma once
// The Memory panel's Connectors tab: the calendar, recent windows and
// clipboard cards, each showing its running connector's switch and state,
// the calendar folders read with a button to add one, and four connectors
// announced as coming soon. It stores nothing: the connectors
// keep their own switches. Main thread only.

#include <QList>
#include <QWidget>

#include <functional>

class QLabel;

namespace quen {

class ClipboardConnector;
class ComingSoonCard;
class ConnectorRow;
class LocalConnectors;
class RecentWindows;
class SmallSecondaryPill;

class ConnectorsTab : public QWidget {
  Q_OBJECT
 public:
  struct Connectors {
    LocalConnectors* calendar = nullptr;     // required
    RecentWindows* recentWindows = nullptr;  // required
    ClipboardConnector* clipboard = nullptr;  // required
  };

  explicit ConnectorsTab(Connectors connectors, QWidget* parent = nullptr);

  // Asks for a folder; empty when the user cancels. The file dialog unless
  // replaced (tests).
  using FolderChooser = std::function<QString(QWidget* parent)>;
  void setFolderChooser(FolderChooser chooser) { chooseFolder_ = std::move(chooser); }
  static QString chooseFolderWithDialog(QWidget* parent);
  // "Reads the .ics files in ~/.calendars, …." with the home folder as ~.
  static QString foldersText(const QStringList& folders);

  ConnectorRow* calendarCard() const { return calendar_; }
  ConnectorRow* recentWindowsCard() const { return recent_; }
  ConnectorRow* clipboardCard() const { return clipboard_; }
  QLabel* calendarFoldersLabel() const { return calendarFolders_; }
  SmallSecondaryPill* addCalendarFolderButton() const { return addFolder_; }
  QList<ComingSoonCard*> comingSoonCards() const { return comingSoon_; }

  // Redraws every card from its connector.
  void refresh();

 protected:
  void showEvent(QShowEvent*) override;

 private:
  Connectors connectors_;
  ConnectorRow* calendar_;
  ConnectorRow* recent_;
  ConnectorRow* clipboard_;
  QLabel* calendarFolders_;
  SmallSecondaryPill* addFolder_;
  FolderChooser chooseFolder_ = chooseFolderWithDialog;
  QList<ComingSoonCard*> comingSoon_;
};

}  // namespace quen
