#include "engine/DunmarrowServer.h"

#include "engine/DunmarrowError.h"
#include "text/Suggest.h"

#include <mlx/memory.h>
#include <mlx/stream.h>

#include <QPromise>

#include <cxxabi.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <typeinfo>
#include <vector>

namespace mx = mlx::core;

namespace quen::engine {

namespace {

// The unqualified type name of the exception, e.g. "DunmarrowError".
QString typeName(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : type.name();
  std::free(demangled);
  if (auto colon = name.rfind("::"); colon != std::string::npos) name = name.substr(colon + 2);
  return QString::fromStdString(name);
}

// "<type>: <description>" of the exception held.
QString describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return typeName(typeid(e)) + ": " + QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("Error: unknown failure");
  }
}

QString description(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown failure");
  }
}

// MLX serves every thread's default stream with a thread of its own that it
// never releases, so each server's worker would leave one behind. Workers
// borrow a stream from here instead and give it back at shut-down; a stream
// is used by one worker at a time. Never destroyed: a server still running
// when the program's statics are torn down at exit gives its stream back.
std::mutex& streamsLock = *new std::mutex;
std::vector<mx::Stream>& freeStreams = *new std::vector<mx::Stream>;

}  // namespace

DunmarrowServer::BorrowedStream::BorrowedStream() {
  std::lock_guard guard(streamsLock);
  if (freeStreams.empty()) {
    stream_ = mx::new_thread_unsafe_stream(mx::Device::cpu);
  } else {
    stream_ = freeStreams.back();
    freeStreams.pop_back();
  }
}

void DunmarrowServer::BorrowedStream::giveBack() {
  if (!stream_) return;
  mx::synchronize(*stream_);
  std::lock_guard guard(streamsLock);
  freeStreams.push_back(*stream_);
  stream_.reset();
}

size_t DunmarrowServer::spareStreams() {
  std::lock_guard guard(streamsLock);
  return freeStreams.size();
}

DunmarrowServer::DunmarrowServer(std::unique_ptr<Runner> runner)
    : loadSeconds_(runner->loadSeconds()),
      runner_(std::move(runner)),
      worker_(threadName),
      tokensRead_(runner_->tokenCounter()) {
  worker_.submit([stream = stream_.stream()] { mx::set_default_stream(stream); });
}

DunmarrowServer::~DunmarrowServer() = default;

template <class T>
QFuture<T> DunmarrowServer::run(std::function<T()> body, std::function<T(std::exception_ptr)> failure) {
  auto promise = std::make_shared<QPromise<T>>();
  promise->start();
  QFuture<T> future = promise->future();
  const bool queued = worker_.submit([promise, body = std::move(body), failure]() mutable {
    T value;
    try {
      value = body();
    } catch (...) {
      value = failure(std::current_exception());
    }
    // Drop what the job holds (the server among it) before the caller
    // resumes, so the last owner is released on the caller's side.
    body = nullptr;
    failure = nullptr;
    promise->addResult(std::move(value));
    promise->finish();
  });
  if (!queued) {
    promise->addResult(failure(std::make_exception_ptr(DunmarrowError(turnedOffMessage.toStdString()))));
    promise->finish();
  }
  return future;
}

std::shared_ptr<DunmarrowServer> DunmarrowServer::open(const std::filesystem::path& folder, bool fixMistralRegex,
                                                       const CancellationToken& cancel) {
  mx::set_cache_limit(cacheLimitBytes);
  auto runner = Runner::load(folder, fixMistralRegex, cancel);
  cancel.throwIfCancelled();
  std::shared_ptr<DunmarrowServer> server(new DunmarrowServer(std::move(runner)));
  auto self = server;
  auto warm = server
                  ->run<std::exception_ptr>(
                      [self]() -> std::exception_ptr {
                        self->warmUp();
                        return nullptr;
                      },
                      [](std::exception_ptr e) { return e; })
                  .result();
  if (warm || cancel.isCancelled()) {
    server->shutDown().waitForFinished();
    if (warm) std::rethrow_exception(warm);
    throw CancelledError();
  }
  return server;
}

void DunmarrowServer::warmUp() {
  if (!runner_) throw DunmarrowError(turnedOffMessage.toStdString());
  runner_->prepareVocab();
  Suggest::run(*runner_, warmUpRequest(), [] { return false; }, [](const SuggestEvent&) {});
}

const SuggestRequest& DunmarrowServer::warmUpRequest() {
  static const SuggestRequest request = [] {
    SuggestRequest r;
    r.id = 0;
    r.mode = SuggestRequest::Mode::complete;
    r.prefix = QStringLiteral("sounds good, see you");
    r.instructions = QStringLiteral("Reply with only a JSON object: {\"suggestions\": [...], \"context_used\": []}.");
    r.shared = QStringLiteral("<page>\nApp: Messages\nTitle: Tavo\n</page>\n<page_text>Tavo\nlunch tomorrow at 1?</page_text>\n");
    r.prompt = r.shared + QStringLiteral("<text_before_caret>sounds good, see you</text_before_caret>");
    r.context.title = QStringLiteral("Tavo");
    r.context.excerpt = QStringLiteral("Tavo\nlunch tomorrow at 1?");
    return r;
  }();
  return request;
}

bool DunmarrowServer::isCancelled(qint64 id) {
  std::lock_guard guard(lock_);
  return cancelledIDs_.count(id) != 0 || id < latest_;
}

void DunmarrowServer::forget(qint64 id) {
  std::lock_guard guard(lock_);
  cancelledIDs_.erase(id);
}

QFuture<DunmarrowServer::Outcome> DunmarrowServer::suggest(const SuggestRequest& request,
                                                           std::function<void(const SuggestEvent&)> onEvent) {
  const qint64 id = request.id;
  {
    std::lock_guard guard(lock_);
    latest_ = std::max(latest_, id);
  }
  std::weak_ptr<DunmarrowServer> weak = weak_from_this();
  auto cancelled = [weak, id] {
    auto server = weak.lock();
    return !server || server->isCancelled(id);
  };
  auto self = shared_from_this();
  auto started = self->queued();
  return run<Outcome>(
      [self, request, onEvent = std::move(onEvent), cancelled, started]() -> Outcome {
        self->start(*started);
        Outcome outcome = Outcome::cancelled();
        if (!cancelled()) {
          if (!self->runner_) throw DunmarrowError(turnedOffMessage.toStdString());
          // A prompt read stopped by the cancel keeps its chunks in the
          // prompt cache for the next request.
          auto reply = self->interruptible<std::optional<SuggestReply>>(
              cancelled, [&] { return Suggest::run(*self->runner_, request, cancelled, onEvent); });
          if (reply) outcome = Outcome::done(*reply);
        }
        self->forget(request.id);
        return outcome;
      },
      [self, id, started](std::exception_ptr error) {
        self->start(*started);
        self->forget(id);
        return Outcome::failed(describe(error));
      });
}

void DunmarrowServer::cancel(qint64 id) {
  std::lock_guard guard(lock_);
  cancelledIDs_.insert(id);
}

QFuture<QString> DunmarrowServer::readAhead(const QString& instructions, const QString& shared, const QString& prompt) {
  auto self = shared_from_this();
  auto started = self->queued();
  return run<QString>(
      [self, instructions, shared, prompt, started]() -> QString {
        self->start(*started);
        if (!self->runner_) throw DunmarrowError(turnedOffMessage.toStdString());
        const auto rendered = self->runner_->render(instructions, shared, prompt);
        const auto start = std::chrono::steady_clock::now();
        const auto hit = self->interruptible<std::optional<bool>>(
            [self] { return self->waiting_.load() > 0; },
            [&]() -> std::optional<bool> { return self->runner_->context(rendered.head, true).hit; });
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        if (!hit) return QStringLiteral("page partly read in %1 ms; a request came first").arg(ms.count());
        if (*hit) return QStringLiteral("page already read");
        return QStringLiteral("page read in %1 ms").arg(ms.count());
      },
      [self, started](std::exception_ptr error) {
        self->start(*started);
        return QStringLiteral("failed: ") + description(error);
      });
}

template <class T>
T DunmarrowServer::interruptible(std::function<bool()> interrupt, const std::function<T()>& body) {
  runner_->setInterrupt(std::move(interrupt));
  try {
    T value = body();
    runner_->setInterrupt(nullptr);
    return value;
  } catch (const Runner::Interrupted&) {
    runner_->setInterrupt(nullptr);
    return T();
  } catch (...) {
    if (runner_) runner_->setInterrupt(nullptr);
    throw;
  }
}

std::shared_ptr<std::atomic<bool>> DunmarrowServer::queued() {
  ++waiting_;
  return std::make_shared<std::atomic<bool>>(false);
}

void DunmarrowServer::start(std::atomic<bool>& started) {
  if (!started.exchange(true)) --waiting_;
}

struct DunmarrowServer::Warming {
  QStringList instructions;
  QPromise<QString> promise;
  std::chrono::steady_clock::duration spent{};
  bool read = false;  // some prefix was not held
};

QFuture<QString> DunmarrowServer::keepWarm(const QStringList& instructions) {
  auto warming = std::make_shared<Warming>();
  warming->instructions = instructions;
  warming->promise.start();
  QFuture<QString> future = warming->promise.future();
  warm(warming);
  return future;
}

void DunmarrowServer::warm(const std::shared_ptr<Warming>& warming) {
  auto finish = [warming](const QString& text) {
    warming->promise.addResult(text);
    warming->promise.finish();
  };
  std::weak_ptr<DunmarrowServer> weak = weak_from_this();
  const bool queued = worker_.submit([weak, warming, finish] {
    auto self = weak.lock();
    if (!self || !self->runner_) return finish(QStringLiteral("failed: ") + turnedOffMessage);
    const auto start = std::chrono::steady_clock::now();
    const auto interrupt = [self] { return self->waiting_.load() > 0 || self->stopping_.load(); };
    std::optional<bool> done;
    try {
      done = self->interruptible<std::optional<bool>>(interrupt, [&]() -> std::optional<bool> {
        for (const QString& text : warming->instructions) {
          const QString prefix = self->runner_->instructionPrefix(text);
          if (!prefix.isEmpty() && !self->runner_->context(prefix, false).hit) warming->read = true;
        }
        return true;
      });
    } catch (...) {
      return finish(QStringLiteral("failed: ") + description(std::current_exception()));
    }
    warming->spent += std::chrono::steady_clock::now() - start;
    if (!done && self->stopping_.load()) return finish(QStringLiteral("failed: ") + turnedOffMessage);
    if (!done) {
      warming->read = true;
      return self->warm(warming);
    }
    if (!warming->read) return finish(QStringLiteral("instructions already read"));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(warming->spent);
    finish(QStringLiteral("instructions read in %1 ms").arg(ms.count()));
  });
  if (!queued) finish(QStringLiteral("failed: ") + turnedOffMessage);
}

QFuture<void> DunmarrowServer::shutDown() {
  auto self = shared_from_this();
  // A warm-up in progress stops at its next chunk.
  stopping_ = true;
  // Stopping is part of the job, so the jobs queued before it still run with
  // the runner, and those queued after it find none.
  auto done = run<bool>(
      [self] {
        self->runner_.reset();
        mx::clear_cache();
        self->stream_.giveBack();
        self->worker_.stop();
        return true;
      },
      [self](std::exception_ptr) {
        self->worker_.stop();
        return false;
      });
  return done.then([](bool) {});
}

std::pair<int64_t, int64_t> DunmarrowServer::memoryUse() {
  return {static_cast<int64_t>(mx::get_active_memory()), static_cast<int64_t>(mx::get_cache_memory())};
}

}  // namespace quen::engine
