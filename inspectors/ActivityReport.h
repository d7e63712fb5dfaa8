#pragma once
// The activity report: runs the inspector script that ships
// beside the program ("share/quenbrook/tools/inspect_activity.py") with its
// runner ("uv", beside the program or in "libexec/quenbrook"), reads the
// page path from the last line of its standard output and opens the page
// with the default viewer. The script embeds today's activity log and
// writes an HTML page; how it does so is its own business.

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace quen {

struct InspectorTool {
  QString runner;  // the "uv" executable
  QString script;  // the inspector script
};

// Where the program's layout puts the runner and the script, relative to
// the folder of the running executable.
InspectorTool bundledInspector(const QString& programFolder);
InspectorTool bundledInspector();

// What one run gave: the page to open, or the message for the status line.
struct InspectorOutcome {
  std::optional<QString> page;
  std::optional<QString> message;
};

// Runs the tool to its end, draining both of its pipes as they fill. Any
// thread; blocks.
InspectorOutcome runInspector(const InspectorTool& tool);

// Runs the tool on a worker thread, then on the main thread opens the page
// with `openPage` (the default viewer when empty) and calls `done` with
// none, or calls `done` with the message. `done` is dropped when `context`
// was destroyed in the meantime. Main thread only.
void openInspector(QObject* context, std::function<void(std::optional<QString>)> done,
                   InspectorTool tool = bundledInspector(), std::function<void(const QUrl&)> openPage = {});

}  // namespace quen
