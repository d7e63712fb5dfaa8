#include "app/SharedObjects.h"

#include "app/EmbeddingModelInstall.h"
#include "app/InspectorScenes.h"
#include "app/LocalEngineStart.h"
#include "app/MemoryConnectors.h"
#include "app/MoveToApplications.h"
#include "app/PopupView.h"
#include "app/QuenbrookApp.h"
#include "app/TrayIcon.h"
#include "app/Updater.h"
#include "app/WindowTextCapture.h"
#include "context/ClipboardConnector.h"
#include "context/FieldWatcher.h"
#include "context/FontMatch.h"
#include "core/AppFolder.h"
#include "core/Logging.h"
#include "memory/LocalConnectors.h"
#include "onboarding/LaunchChecks.h"
#include "onboarding/Onboarding.h"
#include "onboarding/OnboardingView.h"
#include "onboarding/PermissionGuide.h"
#include "onboarding/Permissions.h"
#include "onboarding/StepHost.h"
#include "onboarding/art/AppDemo.h"
#include "onboarding/art/MenuBarIllustration.h"
#include "onboarding/art/SettingsIllustration.h"
#include "onboarding/practice/PracticeHost.h"
#include "onboarding/practice/TryItStep.h"
#include "overlay/OverlayDisplay.h"
#include "platform/linux/AtspiAccessibility.h"
#include "platform/linux/IcsCalendarSource.h"
#include "platform/linux/NmNetworkPath.h"
#include "platform/linux/PortalMotionPreferences.h"
#include "platform/linux/QtClipboard.h"
#include "platform/linux/X11ScreenCapture.h"
#include "platform/linux/X11Workspace.h"
#include "records/ActivityLog.h"
#include "records/UserDefaults.h"
#include "settings/SettingsView.h"
#include "suggest/AppStore.h"
#include "suggest/CalendarSeam.h"
#include "suggest/ClipboardSeam.h"
#include "suggest/SystemAutocomplete.h"

#include <QEvent>

namespace quen {

namespace {

// The shared onboarding as the try-it step sees it.
class OnboardingPracticeHost : public PracticeHost {
 public:
  int step() const override { return Onboarding::shared().stepValue(); }
  void goToStep(int step) override {
    if (const auto target = Onboarding::stepFrom(step)) Onboarding::shared().go(*target);
  }
  bool acceptedSuggestion() const override { return Onboarding::shared().acceptedSuggestion(); }
  void resetPracticeFlags() override { Onboarding::shared().resetPractice(); }
  void noteSawSuggestion() override { Onboarding::shared().suggestionShown(); }
  void noteAccepted() override { Onboarding::shared().suggestionAccepted(); }
  bool isWindowKey() const override { return Onboarding::shared().isWindowKey(); }
};

// Hands the access step's "paneName" and "granted" to the settings picture.
class PaneFollower : public QObject {
 public:
  explicit PaneFollower(SettingsIllustration& picture) : QObject(&picture), picture_(picture) {
    picture.installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::DynamicPropertyChange) {
      const QVariant pane = picture_.property("paneName");
      if (pane.isValid()) picture_.setPaneName(pane.toString());
      const QVariant granted = picture_.property("granted");
      if (granted.isValid()) picture_.setGranted(granted.toBool());
    }
    return false;
  }

 private:
  SettingsIllustration& picture_;
};

// The onboarding's pictures and its try-it step, from their own folders.
void setOnboardingPictures(MotionPreferences* motion) {
  ArtOptions options;
  options.reduceMotion = [motion] { return motion && motion->reduceMotion(); };
  setIllustrationView(Illustration::appDemo, [options](QWidget* parent) -> QWidget* {
    return new AppDemo(options, {}, parent);
  });
  setIllustrationView(Illustration::settingsPane, [options](QWidget* parent) -> QWidget* {
    auto* picture = new SettingsIllustration(QStringLiteral("Accessibility"), false, options, parent);
    new PaneFollower(*picture);
    return picture;
  });
  setIllustrationView(Illustration::menuBar, [options](QWidget* parent) -> QWidget* {
    return new MenuBarIllustration(options, parent);
  });
  static OnboardingPracticeHost host;
  setStepView(Onboarding::Step::tryIt, [](const StepContext& c, QWidget* parent) -> QWidget* {
    if (!c.store) return nullptr;
    return new TryItStep(*c.store, host, PracticeApp::mail, Clock::system(), parent);
  });
}

}  // namespace

SharedObjects::SharedObjects() = default;
SharedObjects::~SharedObjects() = default;

StartupSteps desktopStartup(QuenbrookApp& app, SharedObjects& shared) {
  StartupSteps steps;
  steps.resetOnboarding = [] { resetOnboarding(); };
  steps.offerMove = [] { return moveToApplicationsIfNeeded(desktopMoveServices()); };
  steps.checkInstalledCopy = [] { checkInstalledCopy(InstalledCopy::current()); };
  steps.createLocalEngine = [&shared] {
    shared.localEngine = &startLocalEngine();
  };
  steps.createControllerAndStore = [&app, &shared] {
    // One accessibility connection for the controller and the permissions.
    shared.accessibility = std::make_unique<AtspiAccessibility>();
    shared.display = std::make_unique<OverlayDisplay>();
    // Switching the calendar on from the permissions reaches the running
    // connector once there is one.
    Permissions::Platform permissions = Permissions::desktopPlatform(*shared.accessibility);
    permissions.showGuide = [](PermissionKind kind) { PermissionGuide::shared().show(kind); };
    permissions.switchCalendarOn = [&shared, store = permissions.switchCalendarOn](std::function<void()> done) {
      if (!shared.calendar) return store(std::move(done));
      shared.calendar->setCalendarEnabled(true);
      done();
    };
    Permissions::configureShared(std::move(permissions));
    PermissionGuide::configureShared({.permissions = &Permissions::shared(), .returnToOnboarding = [] {
                                        if (Onboarding::shared().window()) Onboarding::shared().show();
                                      }});

    shared.screenCapture = std::make_unique<X11ScreenCapture>();

    // The memories feed the store's prompts and keep what the user sends;
    // their embedding model is fetched once either of them is on.
    shared.network = std::make_unique<NmNetworkPath>();
    shared.embeddingModel =
        std::make_unique<EmbeddingModelInstall>(appFolder().toStdString(), shared.network.get());
    EmbeddingModelInstall* model = shared.embeddingModel.get();
    shared.memories = std::make_unique<MemoryConnectors>(MemoryConnectors::defaultModelFolder(),
                                                         [model] { return model->downloading(); });
    MemoryConnectors* memories = shared.memories.get();
    const auto fetchWhenWanted = [model, memories] {
      if (memories->recentWindows().enabled() || memories->writingMemory().enabled()) model->fetch();
    };
    QObject::connect(&memories->recentWindows(), &RecentWindows::enabledChanged, model, fetchWhenWanted);
    QObject::connect(&memories->writingMemory(), &WritingMemory::enabledChanged, model, fetchWhenWanted);
    fetchWhenWanted();
    FieldWatcher::shared().setWritingMemory(*shared.memories);
    shared.workspace = std::make_unique<X11Workspace>();
    shared.clipboard = std::make_unique<QtClipboard>(*shared.workspace);
    ClipboardConnector::configureShared({shared.clipboard.get(), shared.workspace.get()});
    shared.clipboardSeam = std::make_unique<ClipboardSeam>(ClipboardConnector::shared());
    shared.calendarSource = std::make_unique<IcsCalendarSource>();
    shared.calendar = std::make_unique<LocalConnectors>(*shared.calendarSource);
    shared.calendarSeam = std::make_unique<CalendarSeam>(*shared.calendar, Clock::system());
    AppStore::Services storeServices;
    storeServices.fieldWatcher = &FieldWatcher::shared();
    storeServices.connectors.recentWindows = shared.memories.get();
    storeServices.connectors.writing = shared.memories.get();
    storeServices.connectors.echo = shared.memories.get();
    storeServices.connectors.clipboard = shared.clipboardSeam.get();
    storeServices.connectors.calendar = shared.calendarSeam.get();
    AppStore::configureShared(storeServices);
    shared.store = &AppStore::shared();
    // The window capture loop reads the front window and feeds the
    // recent-window memory and the activity log.
    shared.windowCapture = std::make_unique<WindowTextCapture>(
        *shared.accessibility, shared.screenCapture.get(), memories->recentWindows(),
        [&shared] { return shared.store->everywhereOn(); });
    ActivityLog::shared().setCapture(shared.workspace.get(), shared.accessibility.get(), shared.windowCapture.get());
    ActivityLog::shared().refresh();
    SystemAutocomplete::Services c;
    c.accessibility = shared.accessibility.get();
    c.display = shared.display.get();
    c.fonts = &FontMatch::shared();
    c.screen = shared.screenCapture.get();
    c.askForTrust = [] { Permissions::shared().request(PermissionKind::accessibility); };
    SystemAutocomplete::configureShared(c);
    shared.controller = &SystemAutocomplete::shared();
    shared.controller->start(*shared.store);

    // The onboarding follows the controller's suggestions and makes its
    // window on the shared objects.
    shared.motion = std::make_unique<PortalMotionPreferences>();
    setOnboardingPictures(shared.motion.get());
    Onboarding& onboarding = Onboarding::shared();
    onboarding.listenTo(*shared.controller);
    onboarding.setServices({.makeWindow = [&shared](Onboarding& o) -> QWidget* {
                              return new OnboardingView(o, {.store = shared.store,
                                                            .engine = shared.localEngine,
                                                            .permissions = &Permissions::shared(),
                                                            .motion = shared.motion.get()});
                            },
                            .permissions = &Permissions::shared(),
                            .decorate = [&app](QWidget& window) { window.addActions(app.commands().all()); }});
    AppCommands::Actions commands;
    commands.setUp = [] {
      Onboarding::shared().go(Onboarding::Step::welcome);
      Onboarding::shared().show();
    };
    app.commands().setActions(std::move(commands));
    app.setPopup([&app, &shared](QWidget* parent) {
      PopupView::Actions actions;
      actions.openWindow = [&app](const QString& id) {
        app.hidePopup();
        app.scenes().open(id);
      };
      actions.hasWindow = [&app](const QString& id) { return app.scenes().has(id); };
      actions.askForAccessibility = [] { Permissions::shared().request(PermissionKind::accessibility); };
      actions.updater = &Updater::shared();
      actions.permissions = &Permissions::shared();
      return new PopupView(*shared.store, std::move(actions), parent);
    });
    app.scenes().add(QStringLiteral("settings"), {QStringLiteral("Settings"), [&app, &shared] {
                                                    SettingsView::Services services;
                                                    services.openWindow = [&app](const QString& id) {
                                                      app.scenes().open(id);
                                                    };
                                                    services.viewOnboarding = [&app] {
                                                      app.commands().setUp()->trigger();
                                                    };
                                                    services.mark = appIcon();
                                                    services.updates = &Updater::shared();
                                                    // The running connectors, so switches act at once.
                                                    services.calendar = shared.calendar.get();
                                                    services.recentWindows = &shared.memories->recentWindows();
                                                    services.writingMemory = &shared.memories->writingMemory();
                                                    services.clipboard = &ClipboardConnector::shared();
                                                    services.localEngine = shared.localEngine;
                                                    if (!app.trayAvailable())
                                                      services.quit = [&app] { emit app.quitRequested(); };
                                                    return new SettingsView(*shared.store, std::move(services));
                                                  },
                                                  {920, 760}});
    addInspectorScenes(app, shared);
  };
  steps.createUpdater = [&app] {
    Updater& updater = Updater::shared();
    app.commands().setUpdateCheck([&updater] { updater.checkForUpdates(); },
                                  [&updater] { return updater.canCheckForUpdates(); });
    QObject::connect(&updater, &Updater::canCheckForUpdatesChanged, &app.commands(), &AppCommands::refresh);
  };
  steps.showOnboardingIfNeeded = [] {
    if (!readBoolDefault(QStringLiteral("onboardingDone"))) Onboarding::shared().show();
  };
  return steps;
}

}  // namespace quen
