/*
 * Exercises the writing and reading of base64 armour through the library's functions, on regular
 * files, a FIFO, a pipe, standard output and a device that is full. Output is compared with what
 * the openssl tool makes of the same certificate, or with text spelled out here. For pipes, a
 * Drain must be started before the write and emptied after it, because the writer stalls without a
 * reader. The tests of failures hold to two rules: an old file keeps its content, and output
 * parameters come back empty.
 */
#include "runtime/armour.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <thread>

#include "asn1/utility.h"
#include "asn1/x509.h"
#include "runtime/files.h"
#include "support/library.h"
#include "watched_allocator.h"

namespace jex::test {
namespace {

/// Opens a FIFO or pipe and reads all that comes through it, on a thread of its own, as `cat` would.
class Drain {
 public:
  explicit Drain(const std::function<FileDescriptor()>& open)
      : thread_([this, open] {
          // The opening happens on the thread as well, since opening a FIFO for reading waits
          // until somebody opens it for writing. On the test's own thread that would be never.
          const FileDescriptor from = open();
          ok_ = from && from.readAll(got_);
        }) {}
  JEXBuffer take() {
    // Joining comes first: only then are the two results complete and readable without a lock.
    // Call this exactly once, since a second join fails and a thread that was never joined ends
    // the program.
    thread_.join();
    EXPECT_TRUE(ok_);
    return std::move(got_);
  }

 private:
  JEXBuffer got_;
  bool ok_ = false;
  // Declared last, so that the buffer and the flag exist before the thread starts to fill them.
  std::thread thread_;
};

class Armour : public InWorkspace {
 protected:
  static int write(const std::string& base64, const char* file, JEXKM_Base64MsgType type) {
    return JEXKM_Base64WriteEncodedBuf(base64.data(), static_cast<int>(base64.size()), file, type);
  }
};

// More than a pipe holds at once, to a FIFO of ours that a reader drains, and to a pipe as /dev/stdout is
// one.
TEST_F(Armour, IsWrittenWholeIntoAPipeThatIsReadAsItGoes) {
  // A Linux pipe holds 65536 bytes by default, so the writer has to wait for the reader and go on
  // after partial writes.
  constexpr size_t kCharacters = 200000;
  const std::string base64(kCharacters, 'Q');
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  std::array<int, 2> pipe{};
  ASSERT_EQ(::pipe(pipe.data()), 0);
  FileDescriptor reading(pipe[0]);
  FileDescriptor writing(pipe[1]);
  const std::string held = "/proc/self/fd/" + std::to_string(writing.get());
  const struct {
    const char* what;
    std::string file;
    std::function<FileDescriptor()> reader;
  } cases[] = {
      {"a FIFO", "fifo", [] { return FileDescriptor(open("fifo", O_RDONLY | O_CLOEXEC)); }},
      {"a pipe that we hold", held, [&] { return std::move(reading); }},
  };
  for (const auto& [what, file, reader] : cases) {
    Drain drain(reader);
    EXPECT_OK(write(base64, file.c_str(), JEXKM_BASE64_CERTIFICATE)) << what;
    // The library opened the pipe anew by its path, and this end is still ours. While it is open
    // the reader sees no end of file, and take would wait forever.
    if (file == held) writing.close();
    const JEXBuffer got = drain.take();
    // Greater and not equal, as the markers and line breaks come on top of the characters.
    EXPECT_GT(got.size(), kCharacters) << what;
    EXPECT_TRUE(asText(got).starts_with("-----BEGIN CERTIFICATE-----")) << what;
  }
}

TEST_F(Armour, ReadsAndWritesCertificatesAsOpensslDoes) {
  // With -text a readable dump stands before the armour, so decoding has to find the BEGIN line
  // further down.
  openssl("x509 -text -out theirs.txt -in " + vectorFile("x509/letsencryptx3.pem"));
  openssl("x509 -in theirs.txt -out theirs.pem");
  openssl("x509 -in theirs.txt -outform DER -out theirs.der");

  OutBuffer der;
  ASSERT_OK(JEXKM_Base64DecodeFileToBuf("theirs.txt", &der.data, &der.length));
  EXPECT_EQ(der.bytes(), readBytes("theirs.der"));

  OutBuffer<char> base64;
  ASSERT_OK(JEXKM_Base64EncodeBufToBuf(der.data, der.length, &base64.data, &base64.length));
  ASSERT_OK(write(base64.text(), "ours.pem", JEXKM_BASE64_CERTIFICATE));
  EXPECT_EQ(readText("ours.pem"), readText("theirs.pem"));

  const auto certificate = decode<JEXASNx509Certificate>(der.bytes());
  ASSERT_OK(KMLYR_WriteCertToBase64ArmorFile("object.pem", certificate));
  EXPECT_EQ(readText("object.pem"), readText("theirs.pem"));
  // Linux lets /dev/full be opened but fails each write to it for lack of space.
  EXPECT_CODE(KMLYR_WriteCertToBase64ArmorFile("/dev/full", certificate), JEXKM_ERR_FILE_WRITE);

  OutBuffer<char> fromFile;
  ASSERT_OK(KMB64_EncodeFileToBuf(&fromFile.data, &fromFile.length, "theirs.der"));
  EXPECT_EQ(fromFile.text(), base64.text());
}

TEST_F(Armour, WritesEachKindWithItsMarkers) {
  // Exactly one full line, so no line break is added within it.
  const std::string line(64, 'A');
  const std::pair<int, std::string> labels[] = {{1, "PRIVACY-ENHANCED MESSAGE"},
                                                {3, "NEW CERTIFICATE REQUEST"},
                                                {4, "X509 CERTIFICATE"},
                                                {5, "PKCS #7 SIGNED DATA"},
                                                {7, "SECRET KEY"}};
  for (const auto& [type, label] : labels) {
    ASSERT_OK(write(line, "out", type));
    EXPECT_EQ(readText("out"), "-----BEGIN " + label + "-----\n" + line + "\n-----END " + label + "-----\n");
  }
  // Depends on the order of the table above, whose last entry is the secret key.
  EXPECT_EQ(modeOf("out"), 0600U) << "a secret key was written last";

  for (const int type : {6, 8, -1}) {
    // These types get no markers. The 65 characters break after the 64th, which leaves the B on a
    // line of its own.
    ASSERT_OK(write(line + "B", "out", type));
    EXPECT_EQ(readText("out"), line + "\nB\n");
  }

  testing::internal::CaptureStdout();
  const int code = write("Zm9v", nullptr, JEXKM_BASE64_NO_MARKERS);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Zm9v\n");
  // Checked only after the capture has ended, or the report of a failure would go into the
  // captured text.
  EXPECT_OK(code);
}

TEST_F(Armour, ReportsAFailedWriteAndKeepsTheOldFile) {
  writeText("out", "old");
  const std::string text(4000, 'A');
  EXPECT_CODE(write(text, "out", JEXKM_BASE64_INVALID), JEXKM_ERR_BASE64_INVALID_MSGTYPE);
  EXPECT_CODE(write("", "out", JEXKM_BASE64_CERTIFICATE), JEXKM_ERR_NULL_PARAMETER);
  EXPECT_CODE(write(text, "missing/out", JEXKM_BASE64_CERTIFICATE), JEXKM_ERR_FILE_OPEN_TO_WRITE);
  EXPECT_CODE(write(text, "/dev/full", JEXKM_BASE64_CERTIFICATE), JEXKM_ERR_FILE_WRITE);
  {
    // The 4000 characters exceed the limit, so the write breaks off midway. The limit ends with
    // this block, before the file is read again.
    const FileSizeLimit limit(1000);
    EXPECT_CODE(write(text, "out", JEXKM_BASE64_CERTIFICATE), JEXKM_ERR_FILE_WRITE);
    EXPECT_CODE(KMLYR_WriteBufferToFile("out", asBytes(text)), JEXKM_ERR_FILE_WRITE);
  }
  // Holds only if the target is not touched until the new content is complete.
  EXPECT_EQ(readText("out"), "old");
}

TEST_F(Armour, TakesTheOriginatorsCertificateFromAMessage) {
  const std::string begin = "Subject: keys\n\n-----BEGIN PRIVACY-ENHANCED MESSAGE-----\n";
  // The first line is 22 characters long with its line break, so substr(22) below drops it and
  // lets two cases put another Proc-Type in its place.
  const std::string headers = "Proc-Type: 4,MIC-ONLY\nContent-Domain: RFC822\nOriginator-Certificate:\n";
  const std::string loose =
      "proc-type :4 , mic-only\r\nCONTENT-DOMAIN:\tRFC822\r\noriginator-certificate : \r\n";
  // This part has base64 of its own, which must not end up in the certificate. The MIC-Info line
  // is what closes the certificate's lines.
  const std::string end =
      "MIC-Info: RSA-MD5,RSA,\n c2ln\n\ndGV4dA==\n-----END PRIVACY-ENHANCED MESSAGE-----\n";
  const struct {
    std::string file;
    int code;
    const char* bytes;
  } cases[] = {
      {begin + headers + " Zm9v\n YmFy\n" + end, JEXKM_OK, "foobar"},
      {begin + loose + " Zm9v\r\nmic-info:rsa-md2,rsa,\r\n", JEXKM_OK, "foo"},
      {begin + headers + " Zm9\n" + end, JEXKM_ERR_BASE64_DECODING, ""},
      {begin + headers + end, JEXKM_ERR_BASE64_INVALID_DATA, ""},
      {begin + headers + " Zm9v\n", JEXKM_ERR_BASE64_INVALID_DATA, ""},
      {begin + "Proc-Type: 4,ENCRYPTED\n" + headers.substr(22) + " Zm9v\n" + end,
       JEXKM_ERR_BASE64_INVALID_DATA, ""},
      {begin + "Proc-Type: 4,\n" + headers.substr(22) + " Zm9v\n" + end, JEXKM_ERR_BASE64_INVALID_DATA, ""},
      {"-----BEGIN CERTIFICATE-----\nZm9\n-----END CERTIFICATE-----\n", JEXKM_ERR_BASE64_INVALID_DATA, ""},
      {"", JEXKM_ERR_BASE64_INVALID_DATA, ""},
  };
  for (const auto& [file, code, bytes] : cases) {
    writeText("message", file);
    OutBuffer out;
    EXPECT_CODE(JEXKM_Base64DecodeFileToBuf("message", &out.data, &out.length), code) << file;
    EXPECT_EQ(out.text(), bytes) << file;
  }
}

TEST_F(Armour, HandsOutNothingForNoInputAndOnEveryFailure) {
  // The outputs start with a pointer that is not null and a length of 1, so a call that leaves
  // them alone is noticed.
  uint8_t stale = 0;
  const auto expectNothing = [&](int code, auto call) {
    uint8_t* out = &stale;
    uint32_t length = 1;
    EXPECT_CODE(call(&out, &length), code);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(length, 0U);
    EXPECT_CODE(call(nullptr, &length), JEXKM_ERR_NULL_PARAMETER);
    EXPECT_CODE(call(&out, nullptr), JEXKM_ERR_NULL_PARAMETER);
  };
  // bind_front fixes the input and leaves the two output parameters open for the helper to fill.
  // No input is a success with an empty result, even with a length of 4.
  expectNothing(JEXKM_OK, std::bind_front(JEXKM_Base64DecodeBufToBuf, nullptr, 4));
  // The length decides and not the end of the string: three characters are no whole group of
  // base64.
  expectNothing(JEXKM_ERR_BASE64_DECODING, std::bind_front(JEXKM_Base64DecodeBufToBuf, "Zm9v", 3));
  expectNothing(JEXKM_ERR_NULL_PARAMETER, std::bind_front(JEXKM_Base64DecodeFileToBuf, nullptr));
  expectNothing(JEXKM_ERR_FILE_OPEN_NOT_EXIST, std::bind_front(JEXKM_Base64DecodeFileToBuf, "missing"));
  expectNothing(JEXKM_ERR_FILE_OPEN_TO_READ, std::bind_front(JEXKM_Base64DecodeFileToBuf, "."));

  WatchedAllocator allocator;
  // The input is sound, so only the memory can fail. The null checks in the helper must still win
  // over that.
  allocator.exhausted = true;
  expectNothing(JEXKM_ERR_MEMORY_ALLOCATE, std::bind_front(JEXKM_Base64DecodeBufToBuf, "Zm9v", 4));
}

}  // namespace
}  // namespace jex::test
