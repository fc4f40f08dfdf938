#pragma once
// Times from the pages: milliseconds since the epoch, read as instants. A value outside the
// years a date-time can write stands for the current time of the platform's clock (the
// clock every command reads, so that the pages and the tests agree on "now").

#include <cstdint>

#include "core/base/time.h"
#include "desktop/platform/clock.h"

namespace vellumark::app {

DateTime moment_from_ms(std::int64_t ms, Clock& clock);

}  // namespace vellumark::app
