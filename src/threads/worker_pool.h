// Worker threads for the jobs that a program splits over several: the play
// check of many files (tedinfo --play) and the reading of the saved pages
// (druxcheck). A thread that cannot be made is done without: the work goes
// to the threads that could be made, and to the calling thread alone when
// none could, so that a full process table or a tight memory limit slows a
// run down but never ends it.
#pragma once

#include <exception>
#include <functional>
#include <thread>
#include <vector>

struct worker_pool {
  std::function<void(unsigned slot)> job;  // kept here while the threads run it
  std::vector<std::thread> threads;
  std::vector<std::exception_ptr> failures;  // per thread started, what left its job

  worker_pool() = default;
  worker_pool(const worker_pool&) = delete;
  worker_pool& operator=(const worker_pool&) = delete;
  ~worker_pool();  // waits for the threads still running
};

// Starts `job(slot)` on up to `count` new threads, with the slots
// `first_slot`, `first_slot + 1` and so on, and stops making threads at the
// first that cannot be made. Returns how many were started; the caller does
// the work itself when that is 0. An exception that leaves a job is kept for
// join_workers().
unsigned start_workers(worker_pool& pool, unsigned count, const std::function<void(unsigned slot)>& job,
                       unsigned first_slot = 0);

// The machine's cores, at least 1 (where the count is unknown) and at most
// `most`: the number of threads a run uses unless it is told otherwise.
unsigned core_count(unsigned most);

// Waits for every thread started; the first exception (by slot) that left a
// job, or none.
std::exception_ptr join_workers(worker_pool& pool);
