/*
 * Builds the frame around key-ring records and puts the finished bytes where code that wants a
 * file name can open them. ringDigest() is the base: ringHeader() uses it to prove the password,
 * and ringEnd() uses it to seal everything before the trailer. A caller makes the header, adds
 * records, passes both to ringEnd(), appends its result, and hands the whole to ringFileWith().
 */
#include "fuzz/support/ring_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include "base/file.h"
#include "fuzz/support/harness.h"
#include "jexlyr/crypto/digest.h"

namespace jex::fuzz {

// The password goes in first, with no separator or length, so the order of the two parts is part
// of the format.
JEXBuffer ringDigest(std::string_view password, ByteView bytes) {
  JEXBuffer input(asBytes(password));
  input.append(bytes);
  return digestOf(Digest::Md5, input);
}

JEXBuffer ringHeader(std::string_view password) {
  constexpr size_t kCheckSize = 8;
  JEXBuffer bytes = JEXUtility::hexStringToBinary("3748010100000000");
  // The digest is computed before the append, so it covers the password and the eight fixed bytes
  // alone. Eight of its sixteen bytes are kept: 8 + 8 = 16, one ring block.
  bytes.append(ringDigest(password, bytes).get().first(kCheckSize));
  return bytes;
}

JEXBuffer ringEnd(std::string_view password, ByteView bytes) {
  JEXBuffer end(kRingBlockSize);
  JEXBuffer whole(bytes);
  // The terminator joins the digested bytes while `end` is still that one block. The trailer
  // therefore covers header, records and terminator but not itself, and the result is 16 + 16 = 32
  // bytes.
  whole.append(end);
  end.append(ringDigest(password, whole));
  return end;
}

// Each call replaces the content that the previous one left, and the path stays the same. The
// static descriptor keeps the file, and with it the path under /proc/self/fd, alive between calls.
const char* ringFileWith(ByteView content) {
  static const FileDescriptor file(memfd_create("ring", 0));
  static const JEXString path = "/proc/self/fd/" + std::to_string(file.get());
  // Both steps are needed before the write. Without the truncation, 32 bytes written after 48
  // would keep 16 old ones at the end; without the seek, writing would go on at the old offset,
  // because ftruncate() does not move it.
  require(ftruncate(file.get(), 0) == 0 && lseek(file.get(), 0, SEEK_SET) == 0 && file.writeAll(content));
  return path.c_str();
}

}  // namespace jex::fuzz
