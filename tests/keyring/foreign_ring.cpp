/*
 * Lays out a key ring byte by byte from the records it is given. Three helpers at the end fill in
 * the fields that their kind of record needs, with encrypted keys from ringKeyOf; foreignRing then
 * writes header, records, terminator and trailer, and seals them with digests over the password
 * and the bytes so far. Names and encrypted keys are DER, nested with element and joined.
 * ringKeyOf overwrites key.clear and key.des in the working directory on each call, so two tests
 * must not share a directory at the same time.
 */
#include "keyring/foreign_ring.h"

#include <md2.h>
#include <md5.h>

namespace jex::test {
namespace {

using JEXUtility::binaryToHexString;
using JEXUtility::hexStringToBinary;

JEXBuffer md5(ByteView bytes) {
  char digits[MD5_DIGEST_STRING_LENGTH];
  return hexStringToBinary(MD5Data(bytes.data(), bytes.size(), digits));
}

JEXBuffer md2(ByteView bytes) {
  char digits[MD2_DIGEST_STRING_LENGTH];
  return hexStringToBinary(MD2Data(bytes.data(), bytes.size(), digits));
}

// Fills from the last byte backwards; what does not fit into `size` bytes is dropped, and a size
// of 0 gives an empty buffer, which element relies on for short lengths.
JEXBuffer bigEndian(size_t number, size_t size) {
  JEXBuffer bytes(size);
  for (; size > 0; number >>= 8) bytes[--size] = number & 0xFF;
  return bytes;
}

// Contents of 5 bytes get the length 05, of 200 bytes 81 C8, of 300 bytes 82 01 2C. Contents must
// stay below 65,536 bytes, since two length octets are the most it writes.
JEXBuffer element(uint8_t tag, ByteView contents) {
  const size_t size = contents.size();
  const size_t octets = size < 0x80 ? 0 : size < 0x100 ? 1 : 2;
  return joined(
      {bigEndian(tag, 1), bigEndian(octets ? 0x80 + octets : size, 1), bigEndian(size, octets), contents});
}

}  // namespace

JEXBuffer joined(std::initializer_list<ByteView> parts) {
  JEXBuffer whole;
  for (const ByteView part : parts) whole.append(part);
  return whole;
}

JEXBuffer foreignRing(const std::vector<ForeignRecord>& records, const std::string& password,
                      uint32_t expiry) {
  JEXBuffer file = joined({hexStringToBinary("37480101"), bigEndian(expiry, 4)});
  // The first 16 bytes thus depend on the password alone and not on the records: 4 fixed bytes, 4
  // of expiry, and 8 of the digest over the password and those 8.
  file.append(md5(joined({asBytes(password), file})).get().first(8));
  for (const ForeignRecord& record : records) {
    // One order serves both loops: seven 2-byte lengths, the flags and a zero byte make a record
    // header of 16 bytes, and the contents follow in the same order.
    const ByteView fields[] = {
        asBytes(record.label), record.subject, record.opaque, record.publicKey, record.key,
        record.certificates,   record.crl};
    for (const ByteView field : fields) file.append(bigEndian(field.size(), 2));
    file.append(record.flags);
    file.append(uint8_t{0});
    for (const ByteView field : fields) file.append(field);
  }
  file.append(JEXBuffer(16));
  file.append(md5(joined({asBytes(password), file})));
  return file;
}

JEXBuffer nameOf(const std::string& commonName) {
  const JEXBuffer attribute = joined({hexStringToBinary("0603550403"), element(0x0C, asBytes(commonName))});
  return element(0x30, element(0x31, element(0x30, attribute)));
}

JEXBuffer ringKeyOf(const TestKey& key, const std::string& password, ByteView salt, uint16_t iterations) {
  JEXBuffer derived = joined({asBytes(password), salt});
  // The first round hashes password and salt, each later one the 16 bytes before it. Half of the
  // last digest is the DES key, the other half the IV.
  for (int i = 0; i < iterations; ++i) derived = md2(derived);
  writeBytes("key.clear", key.privateKeyInfo());
  openssl("enc -provider legacy -provider default -des-cbc -in key.clear -out key.des -K " +
          binaryToHexString(derived.get().first(8)) + " -iv " + binaryToHexString(derived.get().last(8)));

  // The count is an INTEGER of exactly two octets, 200 being 00 C8. Below 128 the leading zero
  // would be one too many, and from 32,768 on the number would be negative.
  const JEXBuffer parameters = joined({element(0x04, salt), element(0x02, bigEndian(iterations, 2))});
  const JEXBuffer algorithm =
      joined({hexStringToBinary("06092a864886f70d010501"), element(0x30, parameters)});
  return element(0x30, joined({element(0x30, algorithm), element(0x04, readBytes("key.des"))}));
}

ForeignRecord certificateRecord(const std::string& label, const TestCert& certificate, uint8_t flags) {
  return {.label = labelField(label), .certificates = certificate.der, .flags = flags};
}

ForeignRecord keyRecord(const std::string& label, const TestCert& certificate, const std::string& password) {
  return {.label = labelField(label),
          .key = ringKeyOf(certificate.key, password),
          .certificates = certificate.der};
}

ForeignRecord requestRecord(const std::string& label, const TestKey& key, const std::string& password) {
  return {.label = labelField(label),
          .subject = nameOf(label),
          .publicKey = key.subjectPublicKeyInfo(),
          .key = ringKeyOf(key, password)};
}

}  // namespace jex::test
