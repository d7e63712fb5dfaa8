#pragma once
// An HTTP server of the tests' own on 127.0.0.1, answering each path with a
// fixed status and body, one request per connection. Main thread.

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>

namespace quen::testing {

class FeedServer : public QTcpServer {
 public:
  struct Answer {
    int status = 200;
    QByteArray body;
  };

  FeedServer() {
    listen(QHostAddress::LocalHost);
    connect(this, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = nextPendingConnection()) {
        connect(s, &QTcpSocket::readyRead, s, [this, s] { answer(s); });
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      }
    });
  }

  QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path); }
  void serve(const QString& path, Answer a) { answers_[path] = std::move(a); }
  void clear() { answers_.clear(); }
  QStringList requested;

 private:
  void answer(QTcpSocket* s) {
    buffer_[s] += s->readAll();
    if (!buffer_[s].contains("\r\n\r\n")) return;
    const QList<QByteArray> line = buffer_[s].left(buffer_[s].indexOf("\r\n")).split(' ');
    buffer_.remove(s);
    const QString path = line.size() > 1 ? QString::fromLatin1(line[1]) : QString();
    requested << path;
    const Answer a = answers_.value(path, Answer{404, "not found"});
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(a.status) + (a.status == 200 ? " OK" : " Error") +
                       "\r\nContent-Length: " + QByteArray::number(a.body.size()) + "\r\nConnection: close\r\n\r\n" +
                       a.body;
    s->write(reply);
    s->disconnectFromHost();
  }

  QMap<QString, Answer> answers_;
  QMap<QTcpSocket*, QByteArray> buffer_;
};

}  // namespace quen::testing
