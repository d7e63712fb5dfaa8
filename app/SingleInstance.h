#pragma once
// One Quenbrook per user and X display. The first start in a session holds
// a lock and listens on a local socket, both named for the user and the
// display, in the user's runtime folder; a later start asks it over the
// socket to show its settings window and then ends. A lock from a run that
// crashed goes with its process; its socket file is replaced. Main thread
// only.

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace quen {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  enum class Claim {
    first,       // this run serves the session
    handedOver,  // a running Quenbrook took the request; this run ends
    failed,      // one runs but answered nothing for 15 s (see error())
  };

  // `folder` holds the lock and the socket; `display` is the X display name
  // ($DISPLAY; ":0" and ":0.0" are the same display).
  SingleInstance(QString folder, const QString& display, QObject* parent = nullptr);
  ~SingleInstance() override;

  // Takes the session, or hands over to the run that has it. A run that
  // holds the session but does not answer is waited for (it may be quitting)
  // for up to 15 s.
  Claim claim();
  QString error() const { return error_; }
  QString socketPath() const { return base_ + QStringLiteral(".socket"); }

  // $XDG_RUNTIME_DIR when set, else the temporary folder.
  static QString defaultFolder();
  // "quenbrook-<user id>-<display>", with the display's screen number
  // dropped and anything but letters, digits, "." and "-" made "_".
  static QString sessionName(const QString& display);

 signals:
  // A later start asked this run to show itself.
  void activationRequested();

 private:
  bool lock();
  bool handOver();
  void serve();

  QString base_;
  int lockFd_ = -1;
  QLocalServer server_;
  QString error_;
};

}  // namespace quen
