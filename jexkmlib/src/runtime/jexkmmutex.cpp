/*
 * Keeps a fixed table of mutexes, each with a flag that says whether its number is in use.
 * Requesting locks an entry and leaves it locked until the release; creating and emptying only
 * change the flag, under the same mutex.
 */
#include "runtime/jexkmmutex.h"

#include <array>
#include <atomic>

#include "base/trace.h"
#include "jexkm/errors.h"

namespace jex {
namespace {

constexpr int kTableSize = 10;

/// The mutex itself outlives every emptying, so that none can pull it from under a thread that waits for it.
struct Entry {
  JEXMutex mutex;
  std::atomic<bool> exists = false;  ///< Changes only under `mutex`.
};

constinit std::array<Entry, kTableSize> table;
constinit std::atomic<int> lastNumber = 0;

// Number 1 is index 0 and 10 is index 9. For 0 the subtraction wraps to the largest size_t, so
// at() throws.
Entry& entryOf(int number) { return table.at(static_cast<size_t>(number) - 1); }

void setExists(Entry& entry, bool exists) {
  const std::scoped_lock lock(entry.mutex);
  entry.exists = exists;
}

}  // namespace

int NumberedMutex::number() {
  const std::scoped_lock lock(numbering_);
  if (number_ == 0) number_ = JEXKM_CreateMutexSem();
  return number_;
}

void NumberedMutex::lock() {
  const int mine = number();
  Entry& entry = entryOf(mine);
  // The calls below lock this mutex again on the same thread, so it must be recursive. The request
  // leaves the depth at 2, and the end of this scope brings it to 1, which unlock() drops.
  const std::scoped_lock notEmptiedMeanwhile(entry.mutex);
  if (!entry.exists) JEXKM_CreateMutex(mine);
  JEXKM_RequestMutex(mine);
}

// `number_` no longer changes once lock() has found it nonzero.
void NumberedMutex::unlock() { JEXKM_ReleaseMutex(number_); }

int JEXKM_InitMutexTable() {
  const JEXTraceScope scope("JEXKM_InitMutexTable(void)");
  return JEXKM_OK;
}

void JEXKM_FreeMutexTable() {
  const JEXTraceScope scope("JEXKM_FreeMutexTable()");
  for (Entry& entry : table) setExists(entry, false);
}

int JEXKM_CreateMutexSem() {
  const JEXTraceScope scope("JEXKM_CreateMutexSem(void)");
  const int number = ++lastNumber;
  // The eleventh call draws 11, which is refused, and answers 0.
  return JEXKM_CreateMutex(number) == JEXKM_OK ? number : 0;
}

int JEXKM_CreateMutex(int mutexNum) {
  const JEXTraceScope scope("JEXKM_CreateMutex(int mutexNum)");
  if (mutexNum > kTableSize) return JEXKM_ERR_CREATE_MUTEX;
  setExists(entryOf(mutexNum), true);
  return JEXKM_OK;
}

void JEXKM_RequestMutex(int mutexNum) {
  const JEXTraceScope scope("JEXKM_RequestMutex(int mutexNum)");
  if (mutexNum > kTableSize) return;
  Entry& entry = entryOf(mutexNum);
  // Looks at `exists` only after the wait, since the entry may have been emptied meanwhile; the
  // lock is then given back.
  std::unique_lock lock(entry.mutex);
  if (entry.exists) lock.release();  // It stays locked until JEXKM_ReleaseMutex().
}

void JEXKM_ReleaseMutex(int mutexNum) {
  const JEXTraceScope scope("JEXKM_ReleaseMutex(int mutexNum)");
  if (mutexNum > kTableSize) return;
  Entry& entry = entryOf(mutexNum);
  // The caller must hold the mutex, which also keeps other threads from changing `exists`.
  if (entry.exists) entry.mutex.unlock();
}

}  // namespace jex
