// A table of mutexes that are known by the numbers 1 to 10. Safe from any thread.
#pragma once

#include "base/mutex.h"

namespace jex {

/// One user's mutex in the table: a process-wide `constinit` object, held through std::scoped_lock. It gets
/// its number on first use, and is made again on the first use after JEXKM_CleanAll().
class NumberedMutex {
 public:
  /// 0 if the table is full.
  int number();

  void lock();
  void unlock();

 private:
  std::mutex numbering_;
  int number_ = 0;
};

int JEXKM_InitMutexTable();

/// Empties every entry, each as soon as no other thread holds it. Numbers stay with their users.
void JEXKM_FreeMutexTable();

/// Makes the mutex with the next number. Answers the number, or 0 when the table is full.
int JEXKM_CreateMutexSem();

// A number below 1 throws std::out_of_range.

/// JEXKM_OK, or JEXKM_ERR_CREATE_MUTEX for a number beyond the table.
int JEXKM_CreateMutex(int mutexNum);
/// These do nothing where there is no mutex.
void JEXKM_RequestMutex(int mutexNum);
void JEXKM_ReleaseMutex(int mutexNum);

}  // namespace jex
