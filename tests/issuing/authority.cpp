/*
 * Wraps library calls that report through a code and two output pointers, so that a test can
 * either take the bytes or look at the code. Calls that must succeed go through outputOf, which
 * throws on any code but JEXKM_OK; the try forms, receive and validate return the code instead.
 * Issue and Revoke keep the arguments as fields, and both of their forms run through one call
 * method, so they pass the same arguments.
 */
#include "issuing/authority.h"

#include "base/base64.h"

namespace jex::test {
namespace {

// The pointer borrows from the text, which must outlive the call and stay unchanged.
const char* orNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }
uint32_t sizeOf(const std::string& text) { return lengthOf(asBytes(text)); }

}  // namespace

JEXBuffer outputOf(const std::function<int(uint8_t**, uint32_t*)>& call) {
  OutBuffer out;
  if (const int code = call(&out.data, &out.length); code != JEXKM_OK)
    throw std::runtime_error(JEXKM_strerror(code));
  return out.bytes();
}

JEXBuffer makeCa(JEXKM_DB_HANDLE db, const char* label, JEXKM_SignatureAlgorithm code) {
  // The pack holds exactly the two output pointers that outputOf passes, and they come last in the
  // library's parameter list.
  return outputOf([&](auto... out) {
    return JEXKM_CreateSelfSignedCertWithExtensions(db, label, JEXKM_CERT_V3, 0, Subject(label), 365, code,
                                                    &kCaExtensions, out...);
  });
}

JEXBuffer makeRequest(JEXKM_DB_HANDLE db, const char* label, JEXKM_SignatureAlgorithm code,
                      const Extensions& extensions) {
  return outputOf([&](auto... out) {
    return JEXKM_CreateNewCertReqWithExtensions(db, label, 0, Subject(label), code, &extensions, out...);
  });
}

int Issue::call(JEXKM_DB_HANDLE db, ByteView request, uint8_t** der, uint32_t* derLen) const {
  return JEXKM_IssueCertWithExtensions(db, request.data(), lengthOf(request), ca, JEXKM_CERT_V3, serial, days,
                                       code, &extensions, useRequestExtensions, der, derLen);
}

int Issue::tryFor(JEXKM_DB_HANDLE db, ByteView request) const {
  OutBuffer out;
  const int result = call(db, request, &out.data, &out.length);
  // Holds both ways: success must hand out data, and a refusal must leave the pointer null. A
  // mismatch marks the test as failed, but the code is still returned.
  EXPECT_EQ(out.data != nullptr, result == JEXKM_OK);
  return result;
}

JEXBuffer Issue::of(JEXKM_DB_HANDLE db, ByteView request) const {
  return outputOf([&](auto... out) { return call(db, request, out...); });
}

int Revoke::call(JEXKM_DB_HANDLE db, uint8_t** der, uint32_t* derLen) const {
  // With the defaults, ca goes as "CA" with length 2, while label, serial and file go as NULL with
  // length 0.
  return JEXKM_RevokeCert(db, earlier.data(), lengthOf(earlier), orNull(ca), sizeOf(ca), orNull(label),
                          sizeOf(label), reinterpret_cast<const uint8_t*>(orNull(serial)), sizeOf(serial),
                          days, code, entryExtensions, crlExtensions, 0, orNull(file), sizeOf(file), armour,
                          der, derLen);
}

int Revoke::tryIn(JEXKM_DB_HANDLE db) const {
  OutBuffer out;
  return call(db, &out.data, &out.length);
}

JEXBuffer Revoke::in(JEXKM_DB_HANDLE db) const {
  return outputOf([&](auto... out) { return call(db, out...); });
}

int receive(JEXKM_DB_HANDLE db, ByteView certificate) {
  return JEXKM_ReceiveCert(db, certificate.data(), lengthOf(certificate), false);
}

int validate(JEXKM_DB_HANDLE db, const char* label) {
  bool valid = false;
  // The flag only satisfies the signature; callers see the return code alone.
  return JEXKM_ValidateCert(db, label, &valid);
}

void writePem(const std::string& path, ByteView der, std::string_view label) {
  writeBytes(path, JEXUtility::pemdump(der, label));
}

std::string shownBy(const std::string& command, ByteView der, const std::string& options) {
  // Each call overwrites the same file in the current folder. -noout drops the encoded copy, so
  // that only what the options ask for is printed.
  writeBytes("shown.der", der);
  return openssl(command + " -inform DER -in shown.der -noout " + options);
}

}  // namespace jex::test
