#include "core/base/work_meter.h"

namespace vellumark {
namespace {

thread_local WorkMeter* current_meter = nullptr;

}  // namespace

WorkMeter::WorkMeter() : outer_(current_meter) {
  current_meter = this;
}

WorkMeter::~WorkMeter() {
  current_meter = outer_;
}

void add_work(std::uint64_t units) {
  if (current_meter != nullptr) current_meter->units_ += units;
}

}  // namespace vellumark
