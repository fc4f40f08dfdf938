#include "desktop/commands/dispatcher/moment.h"

namespace vellumark::app {

DateTime moment_from_ms(std::int64_t ms, Clock& clock) {
  const DateTime t = datetime_from_ms(ms);
  // datetime_from_ms answers the system's time for what it cannot hold: it never round-trips.
  return to_ms(t) == ms ? t : clock.now_utc();
}

}  // namespace vellumark::app
