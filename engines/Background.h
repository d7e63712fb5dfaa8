#pragma once
// Runs blocking work on Qt's global thread pool and hands its value (or its
// exception) back through a future.

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <functional>
#include <memory>

namespace quen {

template <class T>
QFuture<T> runInBackground(std::function<T()> work) {
  auto promise = std::make_shared<QPromise<T>>();
  promise->start();
  QFuture<T> future = promise->future();
  QThreadPool::globalInstance()->start([promise, work = std::move(work)] {
    try {
      promise->addResult(work());
    } catch (...) {
      promise->setException(std::current_exception());
    }
    promise->finish();
  });
  return future;
}

}  // namespace quen
