#include "app/SharedObjects.h"

#include "app/PopupView.h"
#include "app/QuenbrookApp.h"
#include "context/FieldWatcher.h"
#include "context/FontMatch.h"
#include "core/Logging.h"
#include "onboarding/Permissions.h"
#include "overlay/OverlayDisplay.h"
#include "platform/linux/AtspiAccessibility.h"
#include "platform/linux/X11KeyInput.h"
#include "platform/linux/X11Workspace.h"
#include "records/ActivityLog.h"
#include "records/TrainingLog.h"
#include "suggest/AppStore.h"
#include "suggest/SystemAutocomplete.h"

namespace quen {

SharedObjects::SharedObjects() = default;
SharedObjects::~SharedObjects() = default;

StartupSteps desktopStartup(QuenbrookApp& app, SharedObjects& shared) {
  StartupSteps steps;
  steps.resetOnboarding = AppDelegate::resetOnboardingDefaults;
  steps.offerMove = [] { return false; };  // the move decision: this copy stays where it is
  steps.createControllerAndStore = [&app, &shared] {
    shared.accessibility = std::make_unique<AtspiAccessibility>();
    shared.workspace = std::make_unique<X11Workspace>();
    shared.keys = std::make_unique<X11KeyInput>();
    shared.display = std::make_unique<OverlayDisplay>();
    Permissions::configureShared(Permissions::desktopPlatform(*shared.accessibility));

    AppStore::Services storeServices;
    storeServices.fieldWatcher = &FieldWatcher::shared();
    AppStore::configureShared(storeServices);
    shared.store = &AppStore::shared();

    SystemAutocomplete::Services c;
    c.accessibility = shared.accessibility.get();
    c.workspace = shared.workspace.get();
    c.keys = shared.keys.get();
    c.display = shared.display.get();
    c.trainingLog = &TrainingLog::shared();
    c.activityLog = &ActivityLog::shared();
    c.fieldWatcher = &FieldWatcher::shared();
    c.fonts = &FontMatch::shared();
    X11KeyInput* keys = shared.keys.get();
    c.keyWatchRuns = [keys] { return keys->isConnected(); };
    c.askForTrust = [] { Permissions::shared().request(PermissionKind::accessibility); };
    shared.controller = std::make_unique<SystemAutocomplete>(c);
    shared.controller->start(*shared.store);
    app.setPopup([&app, &shared](QWidget* parent) {
      PopupView::Actions actions;
      actions.openWindow = [&app](const QString& id) {
        app.hidePopup();
        app.scenes().open(id);
      };
      actions.hasWindow = [&app](const QString& id) { return app.scenes().has(id); };
      actions.askForAccessibility = [] { Permissions::shared().request(PermissionKind::accessibility); };
      return new PopupView(*shared.store, std::move(actions), parent);
    });
  };
  return steps;
}

}  // namespace quen
