#pragma once
// The platform recorded with every event the application makes, whichever room makes it
// (collectors, the page writer, the first scan).

#include "core/store/event.h"

namespace vellumark::app {

Platform event_platform();

}  // namespace vellumark::app
