#pragma once

#include <QCoreApplication>
#include <QThread>

#include <utility>

// Timer ticks, file-system handlers and callbacks run their work through
// this: they all arrive on the main thread, and anything else is a bug that
// must stop the process before it touches the model.
#define runAssumingMainActor(...) ::MainActor::run(__FILE__, __LINE__, __VA_ARGS__)

namespace MainActor {

[[noreturn]] void wrongThread(const char* file, int line);

inline bool isMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

template <typename F> decltype(auto) run(const char* file, int line, F&& work)
{
    if (!isMainThread())
        wrongThread(file, line);
    return std::forward<F>(work)();
}

// The form that writes its result into storage the caller provides.
template <typename F, typename R> void run(const char* file, int line, F&& work, R& result)
{
    if (!isMainThread())
        wrongThread(file, line);
    result = std::forward<F>(work)();
}

} // namespace MainActor
