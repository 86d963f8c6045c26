// The worker pool: every thread made runs its slot, what a job throws comes
// back at the join, and threads that cannot be made are done without.
#include "threads/worker_pool.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <stdexcept>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif
#else
constexpr bool address_sanitizer = false;
#endif

TEST(WorkerPool, RunsEverySlotAndPassesOnWhatAJobThrows) {
  std::atomic<unsigned> slots{0};
  worker_pool pool;
  EXPECT_EQ(start_workers(pool, 4, [&](unsigned slot) { slots |= 1u << slot; }, 1), 4u);
  EXPECT_EQ(join_workers(pool), nullptr);
  EXPECT_EQ(slots, 0b11110u);

  EXPECT_EQ(start_workers(pool, 3, [](unsigned slot) {
              if (slot == 2) throw std::runtime_error("slot 2");
            }),
            3u);
  std::exception_ptr failure = join_workers(pool);
  ASSERT_NE(failure, nullptr);
  EXPECT_THROW(std::rethrow_exception(failure), std::runtime_error);
}

// In a child with so little address space left that no new thread stack
// can be mapped (the threads of earlier tests may have left a few to reuse):
// the threads that could be made run their jobs, and nothing aborts.
TEST(WorkerPool, MakesTheThreadsThatCanBeMade) {
  if (address_sanitizer) GTEST_SKIP() << "the address sanitizer needs far more address space than the limit leaves";
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
    const rlimit limit{used + (1u << 20), used + (1u << 20)};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
    worker_pool pool;
    std::atomic<int> ran{0};
    unsigned started = start_workers(pool, 64, [&](unsigned) { ++ran; });
    join_workers(pool);
    ::_exit(started < 64 && ran == static_cast<int>(started) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
