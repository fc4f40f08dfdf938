/*
 * Checks that a stop sets the flags of the jobs sharing an id, and no others, while their entries
 * live.
 */
#include "desktop/state/running_jobs.h"

#include <gtest/gtest.h>

namespace vellumark::app {
namespace {

TEST(RunningJobs, AStopReachesTheRunningJobsOfThatIdOnly) {
  RunningJobs jobs;
  EXPECT_FALSE(jobs.stop("a")) << "nothing runs yet";
  auto first = jobs.start("a");
  auto second = jobs.start("a");
  auto other = jobs.start("b");
  EXPECT_TRUE(jobs.stop("a"));
  EXPECT_TRUE(first->stop()->load());
  EXPECT_TRUE(second->stop()->load());
  EXPECT_FALSE(other->stop()->load());
  // Destroying an entry is what ends a job, so "a" has no jobs left afterwards.
  first.reset();
  second.reset();
  EXPECT_FALSE(jobs.stop("a")) << "ended jobs are no longer running";
  EXPECT_TRUE(jobs.stop("b"));
}

}  // namespace
}  // namespace vellumark::app
