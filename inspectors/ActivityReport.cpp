#include "inspectors/ActivityReport.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QThreadPool>

namespace quen {

namespace {

const QString kNotBundled = QStringLiteral("Inspector not bundled: run scripts/setup, then scripts/build");

QStringList nonEmptyLines(const QByteArray& bytes) {
  return QString::fromUtf8(bytes).split(u'\n', Qt::SkipEmptyParts);
}

bool executableFile(const QString& path) {
  const QFileInfo info(path);
  return !path.isEmpty() && info.isFile() && info.isExecutable();
}

}  // namespace

InspectorTool bundledInspector(const QString& programFolder) {
  const QDir dir(programFolder);
  InspectorTool tool;
  tool.runner = dir.filePath(QStringLiteral("uv"));
  if (!QFileInfo(tool.runner).isFile()) tool.runner = dir.filePath(QStringLiteral("../libexec/quenbrook/uv"));
  tool.script = dir.filePath(QStringLiteral("../share/quenbrook/tools/inspect_activity.py"));
  tool.runner = QDir::cleanPath(tool.runner);
  tool.script = QDir::cleanPath(tool.script);
  return tool;
}

InspectorTool bundledInspector() { return bundledInspector(QCoreApplication::applicationDirPath()); }

InspectorOutcome runInspector(const InspectorTool& tool) {
  if (!executableFile(tool.runner)) return {std::nullopt, kNotBundled};
  if (tool.script.isEmpty() || !QFileInfo(tool.script).isFile()) return {std::nullopt, kNotBundled};

  QProcess child;
  child.setProgram(tool.runner);
  child.setArguments({QStringLiteral("run"), QStringLiteral("--quiet"), tool.script});
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TOKENIZERS_PARALLELISM"), QStringLiteral("false"));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::SeparateChannels);
  child.setStandardInputFile(QProcess::nullDevice());
  child.start(QIODevice::ReadOnly);
  if (!child.waitForStarted(-1))
    return {std::nullopt, QStringLiteral("Couldn't start the inspector: ") + child.errorString()};
  // While waiting, QProcess reads whichever pipe has data, so a child that
  // fills one pipe before writing the other never stalls.
  child.waitForFinished(-1);
  const QByteArray out = child.readAllStandardOutput();
  const QByteArray err = child.readAllStandardError();
  const bool exitedCleanly = child.exitStatus() == QProcess::NormalExit;
  const int status = child.exitCode();

  const QStringList lines = nonEmptyLines(out);
  if (exitedCleanly && status == 0 && !lines.isEmpty() && lines.last().endsWith(QLatin1String(".html")))
    return {lines.last(), std::nullopt};
  const QStringList errors = nonEmptyLines(err);
  const QString reason = errors.isEmpty() ? QStringLiteral("exit ") + QString::number(status) : errors.last();
  return {std::nullopt, QStringLiteral("Inspector failed: ") + reason};
}

void openInspector(QObject* context, std::function<void(std::optional<QString>)> done, InspectorTool tool,
                   std::function<void(const QUrl&)> openPage) {
  QPointer<QObject> guard(context);
  QThreadPool::globalInstance()->start([guard, done = std::move(done), tool = std::move(tool),
                                        openPage = std::move(openPage)]() mutable {
    InspectorOutcome outcome = runInspector(tool);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard, done = std::move(done), openPage = std::move(openPage), outcome = std::move(outcome)] {
          if (outcome.page) {
            const QUrl url = QUrl::fromLocalFile(*outcome.page);
            if (openPage)
              openPage(url);
            else
              QDesktopServices::openUrl(url);  // a page that cannot be opened gives no message
          }
          if (guard && done) done(outcome.message);
        },
        Qt::QueuedConnection);
  });
}

}  // namespace quen
