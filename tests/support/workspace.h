// Files and commands for tests. What goes wrong here throws, and so fails the test.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/buffer.h"
#include "base/exception.h"
#include "base/text.h"

namespace jex::test {

/// A test that runs in an empty folder of its own, so that it can name its files plainly. The folder goes
/// also when the process that made it exits in the middle of the test, as a death test's child does.
class InWorkspace : public testing::Test {
 protected:
  InWorkspace();
  ~InWorkspace() override;

 private:
  std::filesystem::path previous_ = std::filesystem::current_path();
  std::filesystem::path folder_;
};

JEXBuffer readBytes(const std::string& path);
std::string readText(const std::string& path);
void writeBytes(const std::string& path, ByteView content);
void writeText(const std::string& path, std::string_view content);

/// The permission bits, such as 0600.
unsigned modeOf(const std::string& path);

/// A file under tests/data/.
std::string dataFile(const std::string& name);
/// A file or folder of Debian's python3-cryptography-vectors, such as "x509/PKITS_data/certs".
std::string vectorFile(const std::string& name);

struct CommandResult {
  int status;
  std::string output;  ///< Standard output and standard error.
};

/// Runs a shell command that may fail. One that is not installed throws.
CommandResult tryCommand(const std::string& command);
/// The output of a shell command that must succeed.
std::string runCommand(const std::string& command);
inline std::string openssl(const std::string& arguments) { return runCommand("openssl " + arguments); }

/// Runs `body` in a new start of the test program that runs this test alone, from its beginning: for what a
/// process does only once, such as its first JEXKM_Init(). The test fails where `body` fails.
void inFreshProcess(const std::function<void()>& body);

/// The number of the companion exception that `action` throws, or 0.
ErrorNumber errorOf(const std::function<void()>& action);

/// While it lives, the process cannot grow a file beyond `size` bytes, as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(size_t size);
  ~FileSizeLimit();
};

/// While it lives, the process can take no more than `size` bytes of address space beyond what it holds, so
/// that a read without bound fails at once, in place of taking the machine's memory.
class MemoryLimit {
 public:
  explicit MemoryLimit(size_t size);
  ~MemoryLimit();
};

inline JEXBuffer hex(std::string_view digits) { return JEXUtility::hexStringToBinary(digits); }

/// The names in the test's folder, sorted.
std::vector<std::string> filesHere();

}  // namespace jex::test

namespace jex {
inline void PrintTo(ErrorNumber number, std::ostream* out) { *out << number.value(); }
inline void PrintTo(const JEXBuffer& bytes, std::ostream* out) {
  *out << JEXUtility::binaryToHexString(bytes);
}
}  // namespace jex
