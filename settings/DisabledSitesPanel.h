#pragma once
// The disabled sites panel: the store's paused sites in its (sorted) order,
// each with "Turn on", or "None — on everywhere." when there are none. It
// follows the store live. Main thread only.

#include <QList>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace quen {

class AppStore;
class ElidedLabel;
class SmallSecondaryPill;

class DisabledSitesPanel : public QWidget {
  Q_OBJECT
 public:
  explicit DisabledSitesPanel(AppStore& store, QWidget* parent = nullptr);

  struct Row {
    QWidget* row;
    ElidedLabel* host;
    SmallSecondaryPill* turnOn;
  };
  QList<Row> rows() const { return rows_; }
  QLabel* emptyText() const { return empty_; }

 private:
  void rebuild();

  AppStore& store_;
  QLabel* empty_;
  QWidget* list_;
  QVBoxLayout* listColumn_;
  QList<Row> rows_;
};

}  // namespace quen
