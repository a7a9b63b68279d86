// What the fuzzers share. Refusing an input is always right, so they look for crashes, leaks and answers that
// contradict each other.
#pragma once

#include <string>
#include <vector>

#include "asn1/reader.h"
#include "jexkm.h"
#include "records/jexkmdat.h"

namespace jex::fuzz {

/// Of every database, and of all that is encrypted in the seeds.
inline constexpr const char* kPassword = "fuzz";

void require(bool holds, SourceLocation where = SourceLocation::current());
void requireOk(int code, SourceLocation where = SourceLocation::current());
/// True for JEXKM_OK. No input is large enough to excuse JEXKM_ERR_MEMORY_ALLOCATE.
bool accepted(int code, SourceLocation where = SourceLocation::current());

/// The ASN.1 values with which the bytes begin.
std::vector<AsnElement> valuesOf(ByteView bytes);

/// True if the bytes hold something like a salt and a high iteration count: slow on purpose, and no fault.
bool asksForSlowDerivation(ByteView bytes);

/// Writes a file in a folder that goes with the process, and answers its path.
std::string scratchFile(const std::string& name, ByteView content);

/// Receives a record or a list, and releases it.
template <class Record>
struct Out {
  Out() = default;
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;
  ~Out() { RecordFree()(record); }

  Record* operator->() const { return record; }

  Record* record = nullptr;
};

/// The same for a plain buffer, or a text.
template <class Byte>
struct OutBuffer {
  OutBuffer() = default;
  OutBuffer(const OutBuffer&) = delete;
  OutBuffer& operator=(const OutBuffer&) = delete;
  ~OutBuffer() { JEXKM_Free(data); }

  ByteView view() const { return {reinterpret_cast<const uint8_t*>(data), length}; }

  Byte* data = nullptr;
  uint32_t length = 0;
};
using OutBytes = OutBuffer<uint8_t>;
using OutText = OutBuffer<char>;

/// A database in memory.
class Database {
 public:
  /// An empty key database, whose keys cost one iteration to derive.
  Database();
  /// The image may be refused.
  explicit Database(ByteView image);
  /// A key database on disk, opened for writing; it may be refused.
  explicit Database(const char* path);
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database() { JEXKM_CloseKeyDb(handle_); }

  bool isOpen() const { return handle_ != 0; }
  JEXKM_DB_HANDLE handle() const { return handle_; }
  JEXBuffer image() const;

  /// Of the items, then of the requests.
  std::vector<std::string> labels() const;
  /// Asks all that can be asked about the item.
  void inspect(const char* label) const;
  void inspectAll() const;

 private:
  JEXKM_DB_HANDLE handle_ = 0;
};

/// A database whose default key is that of a CA, for the life of the process.
JEXKM_DB_HANDLE authority();

/// Asks all that can be asked about a certificate without a database; false if it is none.
bool inspectCertificate(ByteView der);

}  // namespace jex::fuzz
