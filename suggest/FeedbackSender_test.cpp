#include "suggest/FeedbackSender.h"

#include "suggest/AppStore.h"
#include "suggest/testing/StoreFixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

namespace quen {
namespace {

using testing::StoreTest;

const QString kKey = "pk_test_Zr3vQ8x-LmN2_pQ7sT1uV9wX0yA4bC6";

// An HTTP server on 127.0.0.1 that answers every request with one canned
// response, or never answers when `reply` is empty.
class LoopbackServer {
 public:
  LoopbackServer() {
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
      }
    });
  }

  QString url() const { return QString("http://127.0.0.1:%1/functions/v1/feedback").arg(server_.serverPort()); }

  QByteArray reply;
  QList<QByteArray> requests;  // each whole, headers and body

 private:
  void read(QTcpSocket* socket) {
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    qsizetype length = 0;
    for (const QByteArray& line : buffer.left(end).split('\n'))
      if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
    if (buffer.size() < end + 4 + length) return;
    requests << buffer;
    buffer.clear();
    if (!reply.isEmpty()) {
      socket->write(reply);
      socket->disconnectFromHost();
    }
  }

  QTcpServer server_;
  QHash<QTcpSocket*, QByteArray> buffers_;
};

QByteArray response(int status, const QByteArray& body) {
  return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\nContent-Length: " +
         QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

QByteArray bodyOf(const QByteArray& request) { return request.mid(request.indexOf("\r\n\r\n") + 4); }

class FeedbackTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    qunsetenv("QUENBROOK_FEEDBACK_URL");
    setDefault("feedbackEndpoint", server.url());
    setDefault("feedbackKey", kKey);
    sender.setTimeout(std::chrono::milliseconds(300));
    store = makeStore({}, &sender);
  }
  void TearDown() override {
    qunsetenv("QUENBROOK_FEEDBACK_URL");
    StoreTest::TearDown();
  }

  // Sends and waits for the outcome.
  std::optional<bool> send(const QString& note) {
    std::optional<bool> delivered;
    store->sendFeedback(note, [&](bool d) { delivered = d; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return delivered.has_value(); }, 20000));
    return delivered;
  }

  LoopbackServer server;
  FeedbackSender sender;
  std::unique_ptr<AppStore> store;
};

TEST_F(FeedbackTest, OnlyA2xxAnswerWithOkTrueIsADelivery) {
  struct Case {
    const char* name;
    QByteArray reply;  // empty: the server never answers
    bool delivered;
    QString logLine;
  };
  const std::vector<Case> cases{
      {"200 ok true", response(200, R"({"ok":true})"), true, ""},
      {"201 ok true", response(201, R"({"ok": true, "id": 4})"), true, ""},
      {"200 ok false", response(200, R"({"ok":false})"), false, "Feedback not saved: HTTP 200"},
      {"200 ok as text", response(200, R"({"ok":"true"})"), false, "Feedback not saved: HTTP 200"},
      {"500", response(500, R"({"ok":true})"), false, "Feedback not saved: HTTP 500"},
      {"not JSON", response(200, "<html>ok</html>"), false, "Feedback not saved: HTTP 200"},
      {"time-out", "", false, "Feedback request failed: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.reply = c.reply;
    const int linesBefore = logLines("feedback").size();
    const size_t savedBefore = store->container().fetchFeedback().size();
    EXPECT_EQ(send("The ghost text is lovely."), c.delivered);
    EXPECT_FALSE(store->feedbackSending());
    EXPECT_EQ(store->lastFeedbackFailed(), !c.delivered);
    EXPECT_EQ(store->lastFeedbackStatus(), c.delivered ? "Thanks! The team got your note."
                                                       : "Couldn't send your note. Check your connection and try again.");
    EXPECT_EQ(store->container().fetchFeedback().size(), savedBefore + (c.delivered ? 1 : 0));
    const QStringList lines = logLines("feedback").mid(linesBefore);
    if (c.logLine.isEmpty()) {
      EXPECT_TRUE(lines.isEmpty());
    } else {
      ASSERT_EQ(lines.size(), 1);
      EXPECT_TRUE(lines[0].startsWith(c.logLine)) << lines[0].toStdString();
    }
  }
  for (const QString& line : logLines("feedback")) EXPECT_FALSE(line.contains(kKey));
}

TEST_F(FeedbackTest, TheRequestCarriesTheKeyAndANoteCutTo2000Characters) {
  server.reply = response(200, R"({"ok":true})");
  EXPECT_EQ(send("\n  " + QString(2500, u'n') + "  "), true);
  ASSERT_EQ(server.requests.size(), 1);
  const QByteArray request = server.requests[0];
  EXPECT_TRUE(request.startsWith("POST /functions/v1/feedback HTTP/1.1\r\n"));
  EXPECT_TRUE(request.contains("\r\napikey: " + kKey.toUtf8() + "\r\n"));
  EXPECT_TRUE(request.contains("\r\nAuthorization: Bearer " + kKey.toUtf8() + "\r\n"));
  EXPECT_TRUE(request.contains("\r\nContent-Type: application/json\r\n"));
  const QJsonObject body = QJsonDocument::fromJson(bodyOf(request)).object();
  EXPECT_EQ(body.keys(), (QStringList{"message", "source"}));
  EXPECT_EQ(body["message"].toString(), QString(2000, u'n'));
  EXPECT_EQ(body["source"].toString(), "mac");
  const auto saved = store->container().fetchFeedback();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].message, QString(2000, u'n'));
}

TEST_F(FeedbackTest, AnEmptyNoteOrASecondPressSendsNothingMore) {
  EXPECT_EQ(send(" \n\t "), false);
  EXPECT_EQ(store->lastFeedbackStatus(), "Write a note first.");
  EXPECT_TRUE(store->lastFeedbackFailed());

  server.reply = response(200, R"({"ok":true})");
  std::optional<bool> first, second;
  store->sendFeedback("one", [&](bool d) { first = d; });
  EXPECT_EQ(store->lastFeedbackStatus(), "Sending…");
  EXPECT_FALSE(store->lastFeedbackFailed());
  store->sendFeedback("two", [&](bool d) { second = d; });
  EXPECT_EQ(second, false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return first.has_value(); }, 20000));
  EXPECT_EQ(first, true);
  EXPECT_EQ(server.requests.size(), 1);
}

TEST_F(FeedbackTest, WithoutAKeyOrASafeEndpointTheNoteFailsClearly) {
  server.reply = response(200, R"({"ok":true})");
  struct Case {
    const char* name;
    QString endpoint;
    QString key;
  };
  for (const Case& c : {Case{"no key", server.url(), ""}, Case{"no endpoint", "", kKey},
                        Case{"plain http off the machine", "http://feedback.example.com/functions/v1/feedback", kKey},
                        Case{"not a url", "::", kKey}}) {
    SCOPED_TRACE(c.name);
    setDefault("feedbackEndpoint", c.endpoint);
    setDefault("feedbackKey", c.key);
    EXPECT_EQ(send("Hello"), false);
    EXPECT_TRUE(store->lastFeedbackFailed());
    EXPECT_EQ(store->lastFeedbackStatus(), "Couldn't send your note: no feedback address and key are set up.");
  }
  EXPECT_TRUE(server.requests.isEmpty());
  EXPECT_TRUE(store->container().fetchFeedback().empty());
}

TEST_F(FeedbackTest, TheEnvironmentEndpointWinsWhenItIsAValidUrl) {
  server.reply = response(200, R"({"ok":true})");
  setDefault("feedbackEndpoint", "https://feedback.example.invalid/functions/v1/feedback");
  qputenv("QUENBROOK_FEEDBACK_URL", server.url().toUtf8());
  EXPECT_EQ(send("via the environment"), true);
  EXPECT_EQ(server.requests.size(), 1);

  setDefault("feedbackEndpoint", server.url());
  qputenv("QUENBROOK_FEEDBACK_URL", "not a url");
  EXPECT_EQ(send("via the setting"), true);
  EXPECT_EQ(server.requests.size(), 2);
  EXPECT_EQ(FeedbackSettings::read().endpoint.toString(), server.url());
}

}  // namespace
}  // namespace quen
