// CORVANE_EXPORT marks the extern "C" functions that a shared library or
// plug-in exports. Everything else is built with hidden visibility.
#pragma once

#define CORVANE_EXPORT __attribute__((visibility("default")))
