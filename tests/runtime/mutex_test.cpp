/*
 * Exercises the numbered mutexes from several threads at once. Both tests run in a fresh process,
 * because the numbers handed out are state of the whole process.
 */
#include <thread>

#include "runtime/jexkmmutex.h"
#include "support/library.h"

namespace jex::test {
namespace {

// Numbers are given once in a process.
TEST(NumberedMutexes, GiveTenThreadsTenNumbersAndThenRunOut) {
  inFreshProcess([] {
    std::vector<int> numbers(12);
    {
      std::vector<std::jthread> threads;
      for (int& number : numbers) threads.emplace_back([&number] { number = JEXKM_CreateMutexSem(); });
    }
    // Twelve threads compete for ten numbers, so two of them get 0, in whatever order they ran.
    EXPECT_THAT(numbers, testing::UnorderedElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0));
    EXPECT_NO_THROW(JEXKM_RequestMutex(11));
    EXPECT_THROW(JEXKM_RequestMutex(0), std::out_of_range);
  });
}

TEST(NumberedMutexes, StaySerialisedWhileTheTableIsEmptied) {
  inFreshProcess([] {
    constexpr int kThreads = 4;
    constexpr int kRounds = 500;
    NumberedMutex mutex;
    int count = 0;
    {
      std::vector<std::jthread> threads;
      for (int thread = 0; thread < kThreads; ++thread) {
        threads.emplace_back([&] {
          for (int round = 0; round < kRounds; ++round) {
            JEXKM_FreeMutexTable();
            const std::scoped_lock lock(mutex);
            const int seen = count;
            // Yielding between the read and the write makes a lost update likely if the lock fails
            // to exclude; the count would then end below 2000.
            std::this_thread::yield();
            count = seen + 1;
          }
        });
      }
    }
    EXPECT_EQ(count, kThreads * kRounds);
    EXPECT_EQ(mutex.number(), 1);
  });
}

}  // namespace
}  // namespace jex::test
