#pragma once
// Stand-ins for the loaded model in tests: a server whose requests end only
// when the test says so, and an opener whose opens block until the test
// answers them. Any thread.

#include "engines/ModelServer.h"

#include <QPromise>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quen::testing {

class ScriptedServer : public ModelServer {
 public:
  // When set, cancel(id) ends a running request with id at once as cancelled,
  // as the real server does at its next step, and a request cancelled before
  // it was given ends so at once.
  bool endOnCancel = true;
  // What readAhead answers.
  QString readAheadStatus = QStringLiteral("page read in 12 ms");

  QFuture<Outcome> suggest(const SuggestRequest& request, std::function<void(const SuggestEvent&)> onEvent) override;
  void cancel(qint64 id) override;
  QFuture<QString> readAhead(const QString& instructions, const QString& shared, const QString& prompt) override;
  QFuture<void> shutDown() override;
  double loadSeconds() const override { return 1.25; }

  // Requests given to suggest so far, in order.
  std::vector<SuggestRequest> requests() const;
  // Sends an event of request `index` from a thread of the server's own.
  void send(size_t index, const SuggestEvent& event);
  // Ends request `index` (nothing when it already ended).
  void finish(size_t index, const Outcome& outcome);
  std::vector<qint64> cancelledIDs() const;
  int readAheads() const;
  int shutDowns() const;

 private:
  struct Call {
    SuggestRequest request;
    std::function<void(const SuggestEvent&)> onEvent;
    std::shared_ptr<QPromise<Outcome>> promise;
    bool ended = false;
  };
  static void end(QPromise<Outcome>& promise, const Outcome& outcome);

  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  std::vector<qint64> cancelled_;
  int readAheads_ = 0;
  int shutDowns_ = 0;
};

class ScriptedOpener {
 public:
  ModelServerOpener opener();

  // Opens that are waiting for an answer, and the folders asked for so far
  // with the tokenizer flag of each.
  int waiting() const;
  std::vector<QString> folders() const;
  std::vector<bool> fixMistralRegexFlags() const;
  // Whether the engine cancelled open `index`; the open still waits for its
  // answer.
  bool cancelled(size_t index) const;
  // Answers open `index` (in call order) with a server or a failure text.
  void succeed(size_t index, std::shared_ptr<ModelServer> server);
  void fail(size_t index, const QString& error);
  // Fails every open still waiting, so a test that stopped early leaves no
  // thread blocked.
  void releaseAll();

 private:
  struct Answer {
    std::shared_ptr<ModelServer> server;
    std::optional<QString> error;
  };
  struct State {
    std::mutex mutex;
    std::condition_variable answered;
    std::vector<QString> folders;
    std::vector<bool> fixMistralRegex;
    std::vector<CancellationToken> tokens;
    std::vector<std::optional<Answer>> answers;
    int waiting = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace quen::testing
