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
    : loadSeconds_(runner->loadSeconds()), runner_(std::move(runner)), worker_(threadName) {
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
  return run<Outcome>(
      [self, request, onEvent = std::move(onEvent), cancelled]() -> Outcome {
        Outcome outcome = Outcome::cancelled();
        if (!cancelled()) {
          if (!self->runner_) throw DunmarrowError(turnedOffMessage.toStdString());
          if (auto reply = Suggest::run(*self->runner_, request, cancelled, onEvent)) outcome = Outcome::done(*reply);
        }
        self->forget(request.id);
        return outcome;
      },
      [self, id](std::exception_ptr error) {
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
  return run<QString>(
      [self, instructions, shared, prompt]() -> QString {
        if (!self->runner_) throw DunmarrowError(turnedOffMessage.toStdString());
        const auto rendered = self->runner_->render(instructions, shared, prompt);
        const auto start = std::chrono::steady_clock::now();
        if (self->runner_->context(rendered.head, true).hit) return QStringLiteral("page already read");
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        return QStringLiteral("page read in %1 ms").arg(ms.count());
      },
      [](std::exception_ptr error) { return QStringLiteral("failed: ") + description(error); });
}

QFuture<void> DunmarrowServer::shutDown() {
  auto self = shared_from_this();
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
