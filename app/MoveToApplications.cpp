#include "app/MoveToApplications.h"

#include "core/AtomicFile.h"
#include "records/RequestLog.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QProcess>
#include <QSettings>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace quen {
namespace {

const QString kMoveTitle = QStringLiteral("Move Quenbrook to your programs folder?");
const QString kMoveText = QStringLiteral(
    "Quenbrook can only update itself from your programs folder (~/.local/lib). It moves there and restarts, which "
    "takes a second.");

QString reasonOf(const QFile& f, const QString& what) {
  return QStringLiteral("%1: %2").arg(what, f.errorString());
}

// What a link holds, as written: a relative link stays relative.
QByteArray linkText(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t n = ::readlink(native.constData(), buffer.data(), buffer.size());
  if (n < 0 || size_t(n) >= buffer.size()) throw MoveError(("Cannot read the link " + path).toStdString());
  return QByteArray(buffer.data(), qsizetype(n));
}

// Links are copied as links. A relative one keeps its text, so it leads to
// the same place inside the new copy; an absolute one into the old copy is
// pointed at the same place in the new one.
void copyLink(const QString& path, const QString& source, const QString& destination, const QString& target) {
  QByteArray text = linkText(path);
  const QString absolute = QFile::decodeName(text);
  const QString root = QDir::cleanPath(source);
  if (QDir::isAbsolutePath(absolute)) {
    const QString clean = QDir::cleanPath(absolute);
    if (clean == root || clean.startsWith(root + "/"))
      text = QFile::encodeName(QDir::cleanPath(destination) + clean.mid(root.size()));
  }
  if (::symlink(text.constData(), QFile::encodeName(target).constData()) != 0)
    throw MoveError(("Cannot link " + target + ": " + QString::fromLocal8Bit(std::strerror(errno))).toStdString());
}

void copyTree(const QString& source, const QString& destination) {
  if (!QDir().mkpath(destination)) throw MoveError(("Cannot create " + destination).toStdString());
  QDirIterator it(source, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QFileInfo info = it.fileInfo();
    const QString target = destination + "/" + QDir(source).relativeFilePath(path);
    if (info.isSymLink()) {
      copyLink(path, source, destination, target);
    } else if (info.isDir()) {
      if (!QDir().mkpath(target)) throw MoveError(("Cannot create " + target).toStdString());
    } else {
      QFile from(path);
      if (!from.copy(target)) throw MoveError(reasonOf(from, "Cannot copy " + path).toStdString());
      QFile::setPermissions(target, info.permissions());
    }
  }
}

}  // namespace

QString desktopExecValue(const QString& program) {
  // Inside double quotes the format reserves `"`, `` ` ``, `$` and `\`, each
  // escaped with a backslash; a string value then escapes every backslash.
  QString quoted;
  for (const QChar c : program) {
    if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
    quoted += c;
  }
  quoted.replace(u'\\', QStringLiteral("\\\\"));
  quoted.replace(u'%', QStringLiteral("%%"));
  return u'"' + quoted + u'"';
}

void copyToApplications(const QString& source, const QString& destination) {
  if (QFileInfo::exists(destination) || QFileInfo(destination).isSymLink()) {
    if (!QFile::moveToTrash(destination) && !QDir(destination).removeRecursively())
      throw MoveError(("An older copy at " + destination + " cannot be moved aside").toStdString());
  }
  if (!QDir().mkpath(QFileInfo(destination).absolutePath()))
    throw MoveError(("Cannot create " + QFileInfo(destination).absolutePath()).toStdString());
  try {
    copyTree(source, destination);
  } catch (const MoveError&) {
    QDir(destination).removeRecursively();  // no half copy stays behind
    throw;
  }
}

void writeLaunchers(const QString& executable, const InstallRoots& roots) {
  const QString bin = roots.home + "/.local/bin";
  const QString link = bin + "/" + QFileInfo(executable).fileName();
  if (!QDir().mkpath(bin)) throw MoveError(("Cannot create " + bin).toStdString());
  if (QFileInfo(link).isSymLink() || QFileInfo::exists(link)) QFile::remove(link);
  if (!QFile::link(executable, link)) throw MoveError(("Cannot link " + link).toStdString());

  const QString entry = roots.home + "/.local/share/applications/quenbrook.desktop";
  if (!QDir().mkpath(QFileInfo(entry).absolutePath()))
    throw MoveError(("Cannot create " + QFileInfo(entry).absolutePath()).toStdString());
  const QString text = QStringLiteral(
                           "[Desktop Entry]\nType=Application\nName=Quenbrook\n"
                           "Comment=Tab-to-complete writing suggestions in every application\n"
                           "Exec=%1\nTerminal=false\nCategories=Utility;\n")
                           .arg(desktopExecValue(executable));
  QString error;
  if (!writeFileAtomically(entry, text.toUtf8(), &error)) throw MoveError(error.toStdString());
}

bool moveToApplicationsIfNeeded(const MoveServices& s) {
  const QString exe = QFileInfo(s.executable).canonicalFilePath().isEmpty()
                          ? s.executable
                          : QFileInfo(s.executable).canonicalFilePath();
  const QString bundle = bundleFolder(exe);
  const InstallPlace place = installPlace(bundle, s.roots);
  if (place != InstallPlace::temporary && place != InstallPlace::download) return false;
  if (!s.askToMove || !s.askToMove()) return false;

  const QString destination = moveDestination(bundle, s.roots);
  const QString newExe = destination + "/" + QDir(bundle).relativeFilePath(exe);
  try {
    copyToApplications(bundle, destination);
    writeLaunchers(newExe, s.roots);
  } catch (const MoveError& e) {
    const QString reason = QString::fromStdString(e.what());
    if (s.log) s.log->noteCheck("Move to the programs folder failed: " + reason);
    if (s.showFailure) s.showFailure(reason);
    return false;
  }
  QFile::moveToTrash(bundle);  // a failure leaves the old copy where it was

  QSettings(QStringLiteral("Quenbrook"), QStringLiteral("Quenbrook")).setValue(QStringLiteral("expectNewCopy"), true);
  // The new copy starts a second later, once this one is gone; its path is
  // the shell's $0, never part of the command text.
  QString error;
  if (s.startDetached && s.startDetached(QStringLiteral("/bin/sh"), {"-c", "sleep 1; exec \"$0\"", newExe}, &error)) {
    if (s.quit) s.quit();
  } else if (s.log) {
    s.log->noteCheck("Restart failed: " + (error.isEmpty() ? QStringLiteral("the new copy did not start") : error));
  }
  return true;
}

MoveServices desktopMoveServices() {
  MoveServices s;
  s.executable = QCoreApplication::applicationFilePath();
  s.askToMove = [] {
    QMessageBox box(QMessageBox::Question, kMoveTitle, kMoveTitle);
    box.setInformativeText(kMoveText);
    QPushButton* move = box.addButton(QStringLiteral("Move and Restart"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Not Now"), QMessageBox::RejectRole);
    box.setDefaultButton(move);
    box.raise();
    box.activateWindow();
    box.exec();
    return box.clickedButton() == move;
  };
  s.showFailure = [](const QString& reason) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Couldn't move Quenbrook"),
                    QStringLiteral("Couldn't move Quenbrook"));
    box.setInformativeText(
        "Copy Quenbrook's folder into ~/.local/lib yourself with your file manager, then open it from there.\n\n" +
        reason);
    box.exec();
  };
  s.startDetached = [](const QString& program, const QStringList& arguments, QString* error) {
    QProcess p;
    p.setProgram(program);
    p.setArguments(arguments);
    const bool started = p.startDetached();
    if (!started && error) *error = p.errorString();
    return started;
  };
  s.quit = [] { QCoreApplication::quit(); };
  s.log = &RequestLog::shared();
  return s;
}

}  // namespace quen
