#pragma once
// The Memory panel's Connectors tab: the calendar, recent windows and
// clipboard cards, each showing its running connector's switch and state,
// the buttons that would open a desktop privacy setting, and four
// connectors announced as coming soon. It stores nothing: the connectors
// keep their own switches. Main thread only.

#include <QList>
#include <QUrl>
#include <QWidget>

#include <optional>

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

  // The settings pane addresses. This desktop has no privacy panes for the
  // calendar or the clipboard, so both are none and the buttons open nothing.
  static std::optional<QUrl> calendarSettingsURL();
  static std::optional<QUrl> clipboardSettingsURL();

  ConnectorRow* calendarCard() const { return calendar_; }
  ConnectorRow* recentWindowsCard() const { return recent_; }
  ConnectorRow* clipboardCard() const { return clipboard_; }
  SmallSecondaryPill* calendarSettingsButton() const { return calendarSettings_; }
  SmallSecondaryPill* clipboardSettingsButton() const { return clipboardSettings_; }
  QList<ComingSoonCard*> comingSoonCards() const { return comingSoon_; }

  // Redraws every card from its connector.
  void refresh();

 protected:
  void showEvent(QShowEvent*) override;

 private:
  static void open(const std::optional<QUrl>& url);

  Connectors connectors_;
  ConnectorRow* calendar_;
  ConnectorRow* recent_;
  ConnectorRow* clipboard_;
  SmallSecondaryPill* calendarSettings_;
  SmallSecondaryPill* clipboardSettings_;
  QList<ComingSoonCard*> comingSoon_;
};

}  // namespace quen
