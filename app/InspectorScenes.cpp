#include "app/InspectorScenes.h"

#include "app/MemoryConnectors.h"
#include "app/QuenbrookApp.h"
#include "app/SharedObjects.h"
#include "context/ContextReader.h"
#include "inspectors/ActivityReport.h"
#include "inspectors/RequestLogView.h"
#include "inspectors/TrainingLogInspector.h"
#include "inspectors/WritingMemoryInspector.h"
#include "memory/LocalConnectors.h"
#include "onboarding/Permissions.h"
#include "records/ActivityLog.h"

#include <QDesktopServices>
#include <QFileInfo>

namespace quen {

namespace {

void openUrl(const QUrl& url) { QDesktopServices::openUrl(url); }

}  // namespace

void addInspectorScenes(QuenbrookApp& app, SharedObjects& shared) {
  app.scenes().add(QStringLiteral("log"), {QStringLiteral("Request Log"), [&shared] {
                     RequestLogView::Services s;
                     s.log = &RequestLog::shared();
                     Permissions& permissions = Permissions::shared();
                     s.screenRecordingGranted = [&permissions] { return permissions.screen(); };
                     s.requestScreenRecordingAccess = [&permissions] {
                       ContextReader::requestScreenAccess();
                       permissions.refresh();  // every holder of the permission hears of the consent at once
                     };
                     s.refreshActivityLog = [] { ActivityLog::shared().refresh(); };
                     s.activityFolder = ActivityLog::shared().folder();
                     LocalConnectors* calendar = shared.calendar.get();
                     s.calendarOn = [calendar, &permissions] {
                       return calendar && calendar->calendarEnabled() && permissions.calendar();
                     };
                     s.openAccessibilitySettings = [&permissions] {
                       permissions.request(PermissionKind::accessibility);
                     };
                     s.openUrl = openUrl;
                     s.openInspector = [](QObject* context, std::function<void(std::optional<QString>)> done) {
                       openInspector(context, std::move(done));
                     };
                     auto* view = new RequestLogView(std::move(s));
                     for (auto signal : {&Permissions::accessibilityChanged, &Permissions::screenChanged,
                                         &Permissions::calendarChanged})
                       QObject::connect(&permissions, signal, view, &RequestLogView::refreshStrip);
                     if (calendar)
                       QObject::connect(calendar, &LocalConnectors::calendarStateChanged, view,
                                        &RequestLogView::refreshStrip);
                     return view;
                   },
                   {980, 600}});
  app.scenes().add(QStringLiteral("training-log"), {QStringLiteral("Training Log"), [] {
                     TrainingLogInspector::Services s;
                     s.log = &TrainingLog::shared();
                     s.openUrl = openUrl;
                     return new TrainingLogInspector(std::move(s));
                   },
                   {980, 660}});
  app.scenes().add(QStringLiteral("writing-memory"), {QStringLiteral("Writing Memory"), [&shared] {
                     WritingMemoryInspector::Services s;
                     s.memory = &shared.memories->writingMemory();
                     s.embedder = &shared.memories->embedder();
                     // The file manager shows the store's folder.
                     s.revealFile = [](const QString& file) {
                       openUrl(QUrl::fromLocalFile(QFileInfo(file).absolutePath()));
                     };
                     return new WritingMemoryInspector(std::move(s));
                   },
                   {920, 620}});
}

}  // namespace quen
