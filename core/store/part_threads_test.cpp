#include "core/store/part_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vellumark {
namespace {

// Every part runs once per call, a part that has a thread always on that same thread (what a
// reader's connection relies on), the others and `meanwhile` on the caller's, over calls of
// every size, including more parts than threads.
TEST(PartThreads, RunsEachPartOnceAndEachOnItsOwnThreadCallAfterCall) {
  PartThreads threads(3, "test-parts");
  ASSERT_EQ(threads.count(), 3u);
  const std::thread::id caller = std::this_thread::get_id();
  std::map<std::size_t, std::thread::id> thread_of_part;
  for (int round = 0; round < 50; ++round) {
    for (std::size_t parts : {0u, 1u, 2u, 3u, 5u}) {
      std::vector<std::atomic<int>> runs(parts);
      std::vector<std::thread::id> ran_on(parts);
      std::thread::id meanwhile_on;
      threads.run(
          parts,
          [&](std::size_t part) {
            ++runs[part];
            ran_on[part] = std::this_thread::get_id();
          },
          [&] { meanwhile_on = std::this_thread::get_id(); });
      EXPECT_EQ(meanwhile_on, caller);
      for (std::size_t part = 0; part < parts; ++part) {
        EXPECT_EQ(runs[part].load(), 1) << "part " << part << " of " << parts;
        if (part >= threads.count()) {
          EXPECT_EQ(ran_on[part], caller);
          continue;
        }
        EXPECT_NE(ran_on[part], caller);
        auto [it, first] = thread_of_part.emplace(part, ran_on[part]);
        EXPECT_EQ(it->second, ran_on[part]) << "part " << part << " changed threads";
      }
    }
  }
}

// A part that throws does not end the call early: the others finish, and the exception reaches
// the caller, after which the threads still serve the next call.
TEST(PartThreads, HandsAPartsExceptionToTheCallerOnceAllHaveFinished) {
  PartThreads threads(4, "test-parts");
  std::atomic<int> finished{0};
  EXPECT_THROW(threads.run(4,
                           [&](std::size_t part) {
                             if (part == 2) throw std::runtime_error("part failed");
                             std::this_thread::sleep_for(std::chrono::milliseconds(5));
                             ++finished;
                           }),
               std::runtime_error);
  EXPECT_EQ(finished.load(), 3);
  EXPECT_THROW(threads.run(
                   1, [](std::size_t) {}, [] { throw std::runtime_error("own"); }),
               std::runtime_error);
  std::atomic<int> runs{0};
  threads.run(4, [&](std::size_t) { ++runs; });
  EXPECT_EQ(runs.load(), 4);
}

}  // namespace
}  // namespace vellumark
