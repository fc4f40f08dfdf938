#pragma once
// The jobs running under an id that a page gave them, so that the page can ask one to stop.
//
// Thread-safe: jobs start and end on the blocking workers while a page's stop arrives on
// the thread that delivers calls.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace vellumark::app {

class RunningJobs {
 public:
  using StopFlag = std::shared_ptr<std::atomic<bool>>;

  // A job's place in the record while it runs; leaving it (its destruction) ends it.
  class Entry {
   public:
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    ~Entry();
    // Set once a page asked this job to stop.
    const StopFlag& stop() const { return stop_; }

   private:
    friend class RunningJobs;
    Entry(RunningJobs& jobs, std::multimap<std::string, StopFlag, std::less<>>::iterator at,
          StopFlag stop)
        : jobs_(jobs), at_(at), stop_(std::move(stop)) {}
    RunningJobs& jobs_;
    std::multimap<std::string, StopFlag, std::less<>>::iterator at_;
    StopFlag stop_;
  };

  // Records a job running under `id`. Several jobs may share an id; a stop reaches each.
  std::unique_ptr<Entry> start(std::string id);
  // Asks every job running under `id` to stop; true when there was one.
  bool stop(std::string_view id);

 private:
  std::mutex mutex_;
  std::multimap<std::string, StopFlag, std::less<>> running_;
};

}  // namespace vellumark::app
