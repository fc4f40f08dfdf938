#pragma once
// The tray icon's picture, embedded in the program.

#include <cstddef>
#include <cstdint>

namespace vellumark::app {

extern const std::uint8_t kTrayIconPng[];
extern const std::size_t kTrayIconPngSize;

}  // namespace vellumark::app
