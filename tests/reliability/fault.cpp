// Stands before every allocator, and before the system's writes and syncs, in this test program.

#include "fault.h"

#include <openssl/crypto.h>
#include <sqlite3.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "base/memory.h"

namespace jex::test {
namespace {

// The fault in force, or null while nothing is counted. It needs no constructor to run, so
// allocations made before the static objects exist can already read it. There is no lock, hence
// the limit to one thread.
Fault* current = nullptr;

bool memoryFails() { return Fault::strikes(Fault::Resource::Memory); }
bool diskFails() { return Fault::strikes(Fault::Resource::Disk); }

void* reallocate(void* block, size_t size) {
  // A size of 0 is raised to 1, since realloc may answer 0 with null, which callers would take for
  // exhausted memory. When a failure is injected, the old block stays valid and still belongs to
  // the caller, as with realloc itself.
  return memoryFails() ? nullptr : std::realloc(block, std::max<size_t>(size, 1));
}

void* allocate(size_t size) { return reallocate(nullptr, size); }

void* reallocateForLibcrypto(void* block, size_t size, const char* /*file*/, int /*line*/) {
  // Size 0 is settled before anything is counted: the block is released, null is the regular
  // answer, and no use is spent.
  if (size != 0) return reallocate(block, size);
  std::free(block);
  return nullptr;
}

void standBeforeLibcrypto() {
  const bool inTime = CRYPTO_set_mem_functions(
      [](size_t size, const char* file, int line) {
        return reallocateForLibcrypto(nullptr, size, file, line);
      },
      reallocateForLibcrypto, [](void* block, const char*, int) { std::free(block); });
  // Going on would leave libcrypto with its own allocator, and its allocations would silently go
  // uncounted.
  if (!inTime) std::abort();
}

void standBeforeSqlite() {
  // Static, because the lambdas below still read it after this function has returned. SQLite
  // copies the table that it is given, so the changed one may be local.
  static sqlite3_mem_methods own;
  sqlite3_config(SQLITE_CONFIG_GETMALLOC, &own);
  sqlite3_mem_methods failing = own;
  // Only the two functions that hand out memory are replaced. The rest, such as those that free a
  // block or tell its size, must stay the ones that match SQLite's own blocks.
  failing.xMalloc = [](int size) { return memoryFails() ? nullptr : own.xMalloc(size); };
  failing.xRealloc = [](void* block, int size) {
    return memoryFails() ? nullptr : own.xRealloc(block, size);
  };
  if (sqlite3_config(SQLITE_CONFIG_MALLOC, &failing) != SQLITE_OK) std::abort();
}

void standBeforeLibraries() {
  standBeforeLibcrypto();
  standBeforeSqlite();
}

// Both take an allocator only before their first use, which a static object may make.
[[gnu::section(".preinit_array"), gnu::used]] void (*atStart)() = standBeforeLibraries;

}  // namespace

Fault::Fault(Kind kind, size_t n) : kind_(kind), n_(n) { current = this; }
// Faults do not nest: the end of an inner one leaves none in force, not the outer one.
Fault::~Fault() { current = nullptr; }

bool Fault::strikes(Resource resource) {
  // A use of the other resource is not even counted, so n refers to one resource alone.
  if (!current || current->kind_.resource != resource) return false;
  const size_t use = ++current->uses_;
  // With n 3, uses 1 and 2 pass and use 3 fails. Use 4 passes again, unless the kind lasts. With n
  // 0 no use fails, but the count has already gone up.
  if (current->n_ == 0 || use < current->n_ || (use > current->n_ && !current->kind_.lasts)) return false;
  errno = resource == Resource::Memory ? ENOMEM : EIO;
  return true;
}

// Pauses may nest: an inner one finds null, and puts null back at its end.
Fault::Pause::Pause() : paused_(std::exchange(current, nullptr)) {}
Fault::Pause::~Pause() { current = paused_; }

}  // namespace jex::test

using namespace jex::test;

void* jex::jex_malloc(size_t size) noexcept { return allocate(size); }
void* jex::jex_realloc(void* block, size_t size) noexcept { return reallocate(block, size); }
void* jex::jex_calloc(size_t count, size_t size) noexcept {
  return memoryFails() ? nullptr : std::calloc(std::max<size_t>(count, 1), std::max<size_t>(size, 1));
}
// strdup takes its memory from the C library directly, so a copy counts as one use.
char* jex::jex_strdup(const char* text) noexcept { return memoryFails() ? nullptr : strdup(text); }

// Every form, because a sanitizer would supply its own for those left out.
void* operator new(size_t size) {
  if (void* block = allocate(size)) return block;
  // This is how an injected failure reaches C++ code such as strings and containers, while the
  // nothrow forms return null.
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }

ssize_t write(int file, const void* bytes, size_t size) {
  // The system call is made directly, since write by name would lead back to this function.
  // syscall sets errno itself when the real call fails.
  return diskFails() ? -1 : syscall(SYS_write, file, bytes, size);
}
ssize_t pwrite64(int file, const void* bytes, size_t size, off64_t offset) {
  return diskFails() ? -1 : syscall(SYS_pwrite64, file, bytes, size, offset);
}

// A file that would take another's name: the last step of every replacing write.
int rename(const char* from, const char* to) { return diskFails() ? -1 : syscall(SYS_rename, from, to); }
int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
  return diskFails() ? -1 : syscall(SYS_renameat2, fromFolder, from, toFolder, to, flags);
}
int link(const char* from, const char* to) { return diskFails() ? -1 : syscall(SYS_link, from, to); }

// No test here cuts the power, so a sync that succeeds need not wait for the disk.
int fsync(int) { return diskFails() ? -1 : 0; }
int fdatasync(int) { return diskFails() ? -1 : 0; }
