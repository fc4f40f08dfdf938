#pragma once
// What a log may tell of an exception: its type. Its text may hold the user's paths or
// words, and goes only to whoever asked (a page's reply), never into the log.

#include <exception>
#include <string>

namespace vellumark {

// The exception's type as the source names it, e.g. "std::out_of_range".
std::string exception_type(const std::exception& e);

}  // namespace vellumark
