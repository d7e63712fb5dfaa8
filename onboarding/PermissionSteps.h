#pragma once
// The steps that ask for permissions: the access step with its two
// permission cards beside the settings-pane picture, and the context step
// with the name row, the calendar row and the connectors to come. Their
// state follows the polled permission state and the guide. Main thread only.

#include "onboarding/Permissions.h"
#include "onboarding/StepHost.h"

#include <QWidget>

class QLabel;
class QLineEdit;

namespace quen {

class DoneMark;
class PermissionGuide;

// One permission: its title and tag, what it does, and one action by state:
// granted (a done mark; for accessibility with the note to restart apps
// that were open), a restart pending ("Settings", "Restart"), the guide
// hidden ("Enable"), or the guide up for it ("Open Calendar Folder" for the
// calendar, "Try Again" for the others).
class PermissionCard : public QWidget {
  Q_OBJECT
 public:
  enum class Look { card, row };  // the access step's card, the context step's row
  PermissionCard(PermissionKind kind, Look look, Permissions& permissions, PermissionGuide* guide,
                 QWidget* parent = nullptr);

  PermissionKind kind() const { return kind_; }
  QString title() const;
  QString detail() const;
  // The trailing buttons' texts now ("Enable", ...), empty when granted.
  QStringList actions() const;
  bool showsDone() const;
  void refresh();

 private:
  bool granted() const;
  bool guideShowing() const;
  bool pendingRelaunch() const;

  PermissionKind kind_;
  Look look_;
  Permissions& permissions_;
  PermissionGuide* guide_;
  QLabel* title_;
  QLabel* tag_;
  QLabel* detail_;
  QWidget* actionBox_;
  DoneMark* done_;
};

QWidget* makeAccessStep(const StepContext& context, QWidget* parent);
QWidget* makeContextStep(const StepContext& context, QWidget* parent);

// The kind the access step's picture shows: the guide's, else screen once
// accessibility is on, else accessibility.
PermissionKind shownPaneKind(const Permissions& permissions, const PermissionGuide* guide);

}  // namespace quen
