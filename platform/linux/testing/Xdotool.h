#pragma once
// xdotool, for desktop tests that click and look up windows as a person's
// window manager sees them.

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

namespace quen {

// Runs a command and returns what it printed; empty after 10 s or on failure.
QString runCommand(const QStringList& argv);

// The visible windows of a process with their frames.
QList<QRect> visibleWindowsOf(qint64 pid);

}  // namespace quen
