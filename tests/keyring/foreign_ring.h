// Key rings as another program would make them: from the description of the format, with libmd's digests and
// the openssl tool, and with none of our own code.
#pragma once

#include "support/items.h"

namespace jex::test {

inline constexpr const char* kRingPassword = "ring pw";

struct ForeignRecord {
  std::string label = {};  ///< The whole field.
  JEXBuffer subject = {};
  JEXBuffer opaque = {};
  JEXBuffer publicKey = {};
  JEXBuffer key = {};
  JEXBuffer certificates = {};
  JEXBuffer crl = {};
  uint8_t flags = 0;
};

JEXBuffer foreignRing(const std::vector<ForeignRecord>& records, const std::string& password = kRingPassword,
                      uint32_t expiry = 0);

/// With its zero byte.
inline std::string labelField(const std::string& text) { return text + '\0'; }

/// The name that is one common name, as a UTF8String.
JEXBuffer nameOf(const std::string& commonName);

/// The EncryptedPrivateKeyInfo under pbeWithMD2AndDES-CBC, for a salt of 8 bytes and 128 to 32,767
/// iterations.
JEXBuffer ringKeyOf(const TestKey& key, const std::string& password = kRingPassword,
                    ByteView salt = asBytes("saltsalt"), uint16_t iterations = 200);

// Records that hold no more than a reader needs.
ForeignRecord certificateRecord(const std::string& label, const TestCert& certificate, uint8_t flags = 0);
ForeignRecord keyRecord(const std::string& label, const TestCert& certificate,
                        const std::string& password = kRingPassword);
ForeignRecord requestRecord(const std::string& label, const TestKey& key,
                            const std::string& password = kRingPassword);

JEXBuffer joined(std::initializer_list<ByteView> parts);

}  // namespace jex::test
