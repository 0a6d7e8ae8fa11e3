// The wait cursor for the lifetime of the object (the shell's own sources).
#pragma once

#include <QApplication>

namespace corvane::shell {

struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

} // namespace corvane::shell
