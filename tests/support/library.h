// For tests that go through the public interface.
#pragma once

#include <ostream>

#include "jexkm.h"
#include "support/workspace.h"

namespace jex::test {

/// A result code that prints by name.
struct Code {
  int value;

  friend bool operator==(Code a, Code b) { return a.value == b.value; }
  friend std::ostream& operator<<(std::ostream& out, Code code) {
    return out << JEXKM_strerror(code.value) << " (" << code.value << ")";
  }
};

// As EXPECT_EQ and ASSERT_EQ, for result codes: `EXPECT_CODE(JEXKM_CloseKeyDb(0),
// JEXKM_ERR_INVALID_DB_HANDLE)`.
#define EXPECT_CODE(call, expected) EXPECT_EQ(::jex::test::Code{call}, ::jex::test::Code{expected})
#define ASSERT_CODE(call, expected) ASSERT_EQ(::jex::test::Code{call}, ::jex::test::Code{expected})
#define EXPECT_OK(call) EXPECT_CODE(call, JEXKM_OK)
#define ASSERT_OK(call) ASSERT_CODE(call, JEXKM_OK)

/// A test in a workspace, with the library initialised. Databases that it leaves open are closed.
class WithLibrary : public InWorkspace {
 protected:
  WithLibrary() { EXPECT_OK(JEXKM_Init()); }
  ~WithLibrary() override { JEXKM_CleanAll(); }
};

/// Receives a (pointer, length) output and releases it: `JEXKM_Export(..., &out.data, &out.length)`.
template <class Byte = uint8_t>
struct OutBuffer {
  OutBuffer() = default;
  OutBuffer(const OutBuffer&) = delete;
  OutBuffer& operator=(const OutBuffer&) = delete;
  ~OutBuffer() { JEXKM_Free(data); }

  std::string text() const { return {data, data + length}; }
  JEXBuffer bytes() const { return JEXBuffer(asBytes(text())); }

  Byte* data = nullptr;
  uint32_t length = 0;
};

/// A size as the C interface takes it.
inline uint32_t lengthOf(ByteView bytes) { return static_cast<uint32_t>(bytes.size()); }

}  // namespace jex::test
