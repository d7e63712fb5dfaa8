#pragma once
// Hopping to Qt's main thread, and asserting that code runs there.

#include <QObject>
#include <functional>

namespace quen {

// True on the thread that owns the QCoreApplication (false if none exists).
bool isMainThread();

// Runs `fn` on the main thread's event loop, later, in posting order.
// Safe from any thread; never runs `fn` inline.
void runOnMainThread(std::function<void()> fn);

// Runs `fn` on the main thread, bound to `context`: dropped if `context` is
// destroyed before the event loop reaches it. `context` must be alive during
// the call: from another thread, while the main thread may destroy it, post
// without a context and test a QPointer (made on the main thread) in `fn`.
void runOnMainThread(QObject* context, std::function<void()> fn);

}  // namespace quen

// Main-thread objects check their callers in debug builds.
#define QUEN_ASSERT_MAIN_THREAD() Q_ASSERT_X(::quen::isMainThread(), Q_FUNC_INFO, "called off the main thread")
