#include "jexlyr/store/pkcs12/medium.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "base/file.h"
#include "jexlyr/store/lock_wait.h"
#include "jexlyr/store/store_image.h"

namespace jex::pkcs12 {
namespace {

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool sameVersion(const struct stat& a, const struct stat& b) {
  return sameFile(a, b) && a.st_size == b.st_size && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

class FileMedium final : public Medium {
 public:
  explicit FileMedium(JEXString path, std::optional<JEXBuffer> image = {})
      : path_(std::move(path)), image_(std::move(image)) {}

  std::unique_ptr<Medium> duplicate() const override { return std::make_unique<FileMedium>(path_, image_); }

  void refresh(const std::function<void(ByteView)>& load) override {
    // A writer takes no chances: a tool that writes in place can do so within one tick of the file's clock.
    if (image_ && !locked_ && !mayHaveChanged()) return;

    FileDescriptor file = openFile(O_RDONLY);
    struct stat version {};
    JEXBuffer image = JEXBuffer::secret();  // It may hold keys in the clear.
    if (fstat(file.get(), &version) != 0 || !file.readAll(image)) throw JEXDBException(DbError::Read, path_);
    if (image != image_) load(image);
    image_ = std::move(image);
    seen_ = std::move(file);
    seenVersion_ = version;
  }

  // The lock is on the file itself, which its holder replaces. So a lock counts only if the path still leads
  // to the file once we have it.
  void lock() override {
    waitForLock([this] {
      FileDescriptor file = openFile(O_RDWR);
      if (flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK || errno == EINTR) return false;
        throw JEXDBException(DbError::Write, path_);
      }
      if (!isAtPath(file)) return false;
      locked_ = std::move(file);
      return true;
    });
  }

  void unlock() noexcept override {
    flock(locked_.get(), LOCK_UN);  // Closing is not enough when the host has forked meanwhile.
    locked_.close();
  }

  void create(ByteView image) override {
    const WriteResult result = write(image, WriteMode::NewPrivate);
    if (result == WriteResult::Written) return;
    throw JEXDBException(result == WriteResult::AlreadyExists ? DbError::AlreadyExists : DbError::Create,
                         path_);
  }

  void replace(ByteView image) override {
    if (write(image, WriteMode::Update) != WriteResult::Written) throw JEXDBException(DbError::Write, path_);
  }

 private:
  /// The judged open, for reading and for the lock: a FIFO or another's link at the name holds nothing up
  /// and leads nowhere else.
  FileDescriptor openFile(int access) const {
    FileDescriptor file = openForReading(path_, Input::RegularFile, access);
    if (file) return file;
    if (errno == ENOENT) throw JEXDBException(DbError::NotFound, path_);
    throw JEXDBException(access == O_RDONLY ? DbError::Open : DbError::Write, path_);
  }

  bool isAtPath(const FileDescriptor& file) const {
    struct stat held {
    }, named{};
    return fstat(file.get(), &held) == 0 && stat(path_.c_str(), &named) == 0 && sameFile(held, named);
  }

  /// A file that is gone stays readable as it was last seen.
  bool mayHaveChanged() const {
    struct stat now {};
    return stat(path_.c_str(), &now) == 0 && !(seen_ && sameVersion(now, seenVersion_));
  }

  WriteResult write(ByteView image, WriteMode mode) {
    JEXBuffer copy(image);
    const WriteResult result = writeFile(path_, image, mode);
    if (result == WriteResult::Written) {
      image_ = std::move(copy);
      seen_.close();  // The file at the path may be the next writer's already: only its bytes can tell.
    }
    return result;
  }

  JEXString path_;
  std::optional<JEXBuffer> image_;
  FileDescriptor seen_;  // Held open, so that no later file can have its number.
  struct stat seenVersion_ {};
  FileDescriptor locked_;
};

class StringMedium final : public Medium {
 public:
  explicit StringMedium(const JEXSharedPtr<JEXString>& text) : image_(std::make_shared<StoreImage>(text)) {}

  std::unique_ptr<Medium> duplicate() const override { return std::make_unique<StringMedium>(*this); }

  void refresh(const std::function<void(ByteView)>& load) override {
    const uint64_t version = image_->version();
    if (version == seenVersion_) return;
    JEXBuffer image = image_->read();
    image.setSensitiveData();
    load(image);
    seenVersion_ = version;
  }

  void lock() override { image_->lock(); }
  void unlock() noexcept override { image_->unlock(); }
  void create(ByteView image) override { replace(image); }
  void replace(ByteView image) override { seenVersion_ = image_->replace(image); }

 private:
  std::shared_ptr<StoreImage> image_;
  uint64_t seenVersion_ = 0;
};

}  // namespace

std::unique_ptr<Medium> Medium::file(JEXString path) {
  // The host may change its working folder while the store is open.
  if (jex_fullpath(path, path) != 0) throw JEXDBException(DbError::Open, path);
  return std::make_unique<FileMedium>(std::move(path));
}

std::unique_ptr<Medium> Medium::string(const JEXSharedPtr<JEXString>& text) {
  return std::make_unique<StringMedium>(text);
}

}  // namespace jex::pkcs12
