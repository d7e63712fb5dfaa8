#include "app/SharedObjects.h"

#include "app/PopupView.h"
#include "app/QuenbrookApp.h"
#include "core/Logging.h"
#include "onboarding/Permissions.h"
#include "platform/linux/AtspiAccessibility.h"
#include "suggest/AppStore.h"

namespace quen {

SharedObjects::SharedObjects() = default;
SharedObjects::~SharedObjects() = default;

StartupSteps desktopStartup(QuenbrookApp& app, SharedObjects& shared) {
  StartupSteps steps;
  steps.resetOnboarding = AppDelegate::resetOnboardingDefaults;
  steps.offerMove = [] { return false; };  // the move decision: this copy stays where it is
  steps.createControllerAndStore = [&app, &shared] {
    shared.accessibility = std::make_unique<AtspiAccessibility>();
    Permissions::configureShared(Permissions::desktopPlatform(*shared.accessibility));
    shared.store = &AppStore::shared();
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
