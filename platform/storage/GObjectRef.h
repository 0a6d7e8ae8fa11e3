// Ownership helpers for the GLib and libgsf objects behind the storage
// classes. Internal to corvane_storage.
#pragma once

#include <gsf/gsf.h>

#include <memory>
#include <string>
#include <string_view>

namespace corvane::storage::detail {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

// Owns one reference to a GObject.
template<class T>
using GRef = std::unique_ptr<T, ObjectUnref>;

// Owns a GError filled in by a libgsf call.
class ErrorSlot {
public:
    ErrorSlot() = default;
    ErrorSlot(const ErrorSlot&) = delete;
    ErrorSlot& operator=(const ErrorSlot&) = delete;
    ~ErrorSlot()
    {
        if (error_)
            g_error_free(error_);
    }

    GError** out() { return &error_; }
    // The library's message, or `fallback` when it gave none.
    std::string message(std::string_view fallback) const
    {
        return error_ && error_->message && *error_->message ? std::string(error_->message)
                                                             : std::string(fallback);
    }

private:
    GError* error_ = nullptr;
};

// Runs gsf_init() once per process, from whichever thread comes first.
void ensureGsf();

} // namespace corvane::storage::detail
