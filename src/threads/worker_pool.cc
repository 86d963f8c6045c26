/*
 * Runs one shared job on several threads, each with its own slot number and its own place for an
 * exception. start_workers() fills the pool, whose threads refer back to it, and join_workers()
 * waits before it looks at the failures. The destructor joins too, but drops what a job threw.
 */
#include "threads/worker_pool.h"

#include <algorithm>
#include <new>
#include <system_error>

worker_pool::~worker_pool() { join_workers(*this); }

unsigned start_workers(worker_pool& pool, unsigned count, const std::function<void(unsigned slot)>& job,
                       unsigned first_slot) {
  // Threads of an earlier start still use `job` and `failures`, so they must end before either is
  // replaced.
  join_workers(pool);
  pool.threads.clear();
  pool.job = job;
  pool.failures.assign(count, nullptr);  // sized first: each thread writes only its own
  pool.threads.reserve(count);
  for (unsigned t = 0; t < count; ++t) {
    std::exception_ptr& failure = pool.failures[t];
    try {
      pool.threads.emplace_back([&pool, &failure, slot = first_slot + t] {
        try {
          pool.job(slot);
        } catch (...) {
          failure = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      break;  // no more threads: those made share the work
    } catch (const std::bad_alloc&) {
      break;
    }
  }
  return static_cast<unsigned>(pool.threads.size());
}

std::exception_ptr join_workers(worker_pool& pool) {
  for (std::thread& thread : pool.threads) {
    if (thread.joinable()) thread.join();
  }
  // `failures` may be longer than `threads` when a start fell short.
  for (std::size_t t = 0; t < pool.threads.size(); ++t) {
    if (pool.failures[t]) return pool.failures[t];
  }
  return nullptr;
}

unsigned core_count(unsigned most) {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : std::min(cores, most);
}
