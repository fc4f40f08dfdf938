#pragma once
// For benchmarks that look into where a slow case spends its time: the store's statements
// that took longer than 2 ms while some work ran, printed with their text to stderr.

#include <functional>

#include "core/store/store.h"

namespace vellumark::testing {

// Runs `work` with the store's statement profiling on, printing each statement of over 2 ms.
void print_slow_statements(Store& store, const std::function<void()>& work);

}  // namespace vellumark::testing
