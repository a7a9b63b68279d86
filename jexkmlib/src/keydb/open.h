#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "base/shared_ptr.h"
#include "jexkm/keydb.h"
#include "jexlyr/crypto/password.h"

namespace jex {

class JEXDataStore;

enum class ExpiredPassword : bool { Accept, Refuse };

/// For a database that is busy.
inline constexpr int kOpenAttempts = 2;
inline constexpr unsigned kBusyPauseMilliseconds = 1000;

inline constexpr const char* kReadWrite = "rw";
inline constexpr const char* kReadOnly = "ro";

/// Opens and registers a file. A null password means the stashed one.
int KMLYR_OpenKeyDb(const char* fileName, const char* password, ExpiredPassword expired, const char* mode,
                    JEXKM_DB_HANDLE* handle) noexcept;

/// Opens and registers a copy of an image.
int KMLYR_OpenKeyDb(const unsigned char* data, unsigned long length, const char* password, const char* mode,
                    JEXKM_DB_HANDLE* handle) noexcept;

int KMLYR_CloseKeyDb(JEXKM_DB_HANDLE handle) noexcept;

/// A caller's password in the form in which the stores take it.
JEXNOXPasswordEncryptor takePassword(const char* password, bool flag = false);

/// None when the database has no stash that can be read.
std::optional<JEXTmpPasswordEncryptor> stashedPassword(const char* fileName);

/// Registers a store under the kind of entry that suits it; `text` is its image if it lives in memory.
int registerStore(std::unique_ptr<JEXDataStore> store, JEXKM_DB_HANDLE* handle,
                  const JEXSharedPtr<JEXString>& text = {});

/// Owns a handle that an operation opens for its own use, and closes it on every way out:
///
///     TemporaryHandle source;
///     throwIfFailed(KMLYR_OpenKeyDb(file, password, ExpiredPassword::Refuse, kReadOnly, source.out()));
///     const OpenDatabase db(source.get());
class TemporaryHandle {
 public:
  TemporaryHandle() = default;
  TemporaryHandle(const TemporaryHandle&) = delete;
  TemporaryHandle& operator=(const TemporaryHandle&) = delete;
  ~TemporaryHandle() { close(); }

  JEXKM_DB_HANDLE get() const { return handle_; }
  /// Where an open or a create writes the handle; one held so far is closed.
  JEXKM_DB_HANDLE* out() {
    close();
    return &handle_;
  }
  /// Gives the handle up without closing it.
  JEXKM_DB_HANDLE release() { return std::exchange(handle_, 0); }
  void close() noexcept {
    if (handle_ != 0) KMLYR_CloseKeyDb(release());
  }

 private:
  JEXKM_DB_HANDLE handle_ = 0;
};

}  // namespace jex
