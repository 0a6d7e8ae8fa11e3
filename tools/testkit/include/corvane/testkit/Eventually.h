// Waits in a test for a condition that the event loop or another thread
// makes true: Qt's events are processed meanwhile. Header-only, so that the
// test kit itself stays free of Qt; only tests that link Qt include it.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <thread>

namespace corvane::testkit {

// True once done() is; false when `limit` passes first.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = std::chrono::seconds(15))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace corvane::testkit
