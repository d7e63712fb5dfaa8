#include "engines/testing/ScriptedServer.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace quen::testing {

QFuture<ModelServer::Outcome> ScriptedServer::suggest(const SuggestRequest& request,
                                                      std::function<void(const SuggestEvent&)> onEvent) {
  auto promise = std::make_shared<QPromise<Outcome>>();
  promise->start();
  bool cancelledBefore = false;
  {
    std::lock_guard lock(mutex_);
    cancelledBefore = endOnCancel && std::find(cancelled_.begin(), cancelled_.end(), request.id) != cancelled_.end();
    calls_.push_back({request, std::move(onEvent), promise, cancelledBefore});
  }
  // Cancelled before it was given: it never runs, as on the real server.
  if (cancelledBefore) end(*promise, Outcome::cancelled());
  return promise->future();
}

void ScriptedServer::cancel(qint64 id) {
  std::vector<std::shared_ptr<QPromise<Outcome>>> ending;
  {
    std::lock_guard lock(mutex_);
    cancelled_.push_back(id);
    if (!endOnCancel) return;
    for (Call& call : calls_)
      if (call.request.id == id && !call.ended) {
        call.ended = true;
        ending.push_back(call.promise);
      }
  }
  for (auto& promise : ending) end(*promise, Outcome::cancelled());
}

QFuture<QString> ScriptedServer::readAhead(const QString&, const QString&, const QString&) {
  std::lock_guard lock(mutex_);
  readAheads_++;
  return QtFuture::makeReadyFuture(readAheadStatus);
}

QFuture<void> ScriptedServer::shutDown() {
  std::lock_guard lock(mutex_);
  shutDowns_++;
  return QtFuture::makeReadyFuture();
}

std::vector<SuggestRequest> ScriptedServer::requests() const {
  std::lock_guard lock(mutex_);
  std::vector<SuggestRequest> requests;
  for (const Call& call : calls_) requests.push_back(call.request);
  return requests;
}

void ScriptedServer::send(size_t index, const SuggestEvent& event) {
  std::function<void(const SuggestEvent&)> onEvent;
  {
    std::lock_guard lock(mutex_);
    onEvent = calls_.at(index).onEvent;
  }
  std::thread([&] { onEvent(event); }).join();
}

void ScriptedServer::finish(size_t index, const Outcome& outcome) {
  std::shared_ptr<QPromise<Outcome>> promise;
  {
    std::lock_guard lock(mutex_);
    Call& call = calls_.at(index);
    if (call.ended) return;
    call.ended = true;
    promise = call.promise;
  }
  end(*promise, outcome);
}

// Outside the lock: a continuation may run at once and call back in.
void ScriptedServer::end(QPromise<Outcome>& promise, const Outcome& outcome) {
  promise.addResult(outcome);
  promise.finish();
}

std::vector<qint64> ScriptedServer::cancelledIDs() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

int ScriptedServer::readAheads() const {
  std::lock_guard lock(mutex_);
  return readAheads_;
}

int ScriptedServer::shutDowns() const {
  std::lock_guard lock(mutex_);
  return shutDowns_;
}

ModelServerOpener ScriptedOpener::opener() {
  return [state = state_](const QString& folder, bool fixMistralRegex,
                          const CancellationToken& cancel) -> std::shared_ptr<ModelServer> {
    std::unique_lock lock(state->mutex);
    const size_t index = state->folders.size();
    state->folders.push_back(folder);
    state->fixMistralRegex.push_back(fixMistralRegex);
    state->tokens.push_back(cancel);
    state->answers.emplace_back();
    state->waiting++;
    state->answered.wait(lock, [&] { return state->answers[index].has_value(); });
    state->waiting--;
    const Answer answer = *state->answers[index];
    if (answer.error) throw std::runtime_error(answer.error->toStdString());
    return answer.server;
  };
}

bool ScriptedOpener::cancelled(size_t index) const {
  std::lock_guard lock(state_->mutex);
  return state_->tokens.at(index).isCancelled();
}

int ScriptedOpener::waiting() const {
  std::lock_guard lock(state_->mutex);
  return state_->waiting;
}

std::vector<QString> ScriptedOpener::folders() const {
  std::lock_guard lock(state_->mutex);
  return state_->folders;
}

std::vector<bool> ScriptedOpener::fixMistralRegexFlags() const {
  std::lock_guard lock(state_->mutex);
  return state_->fixMistralRegex;
}

void ScriptedOpener::succeed(size_t index, std::shared_ptr<ModelServer> server) {
  std::lock_guard lock(state_->mutex);
  state_->answers.at(index) = Answer{std::move(server), std::nullopt};
  state_->answered.notify_all();
}

void ScriptedOpener::fail(size_t index, const QString& error) {
  std::lock_guard lock(state_->mutex);
  state_->answers.at(index) = Answer{nullptr, error};
  state_->answered.notify_all();
}

void ScriptedOpener::releaseAll() {
  std::lock_guard lock(state_->mutex);
  for (auto& answer : state_->answers)
    if (!answer) answer = Answer{nullptr, QStringLiteral("released")};
  state_->answered.notify_all();
}

}  // namespace quen::testing
