// Short forms of the calls that make things. What goes wrong here throws, and so fails the test.
#pragma once

#include "asn1/records.h"
#include "asn1/utility.h"
#include "support/items.h"

// An extensions record names only the fields that a case is about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace jex::test {

using Extensions = JEXKM_CertExtensionsItem;

inline constexpr JEXKM_SignatureAlgorithm kEc = JEXKM_SIG_ECDSA_SHA256;
inline constexpr Extensions kCaExtensions = {.basicConstraintsCA = "true",
                                             .keyUsage = "keyCertSign, cRLSign"};

/// The name "CN=text", for the length of the call that it is handed to.
class Subject {
 public:
  explicit Subject(std::string commonName) : commonName_(std::move(commonName)) {}
  operator const JEXKM_DNItem*() const { return &item_; }

 private:
  std::string commonName_;
  JEXKM_DNItem item_{.commonName = commonName_.data()};
};

/// What a call that must succeed hands out.
JEXBuffer outputOf(const std::function<int(uint8_t**, uint32_t*)>& call);

// The common name of these is their label.
JEXBuffer makeCa(JEXKM_DB_HANDLE db, const char* label, JEXKM_SignatureAlgorithm code = kEc);
JEXBuffer makeRequest(JEXKM_DB_HANDLE db, const char* label, JEXKM_SignatureAlgorithm code = kEc,
                      const Extensions& extensions = {});

struct Issue {
  const char* ca = "CA";
  const char* serial = "";
  int days = 30;
  JEXKM_SignatureAlgorithm code = JEXKM_SIG_BY_KEY;
  Extensions extensions = {};
  bool useRequestExtensions = false;

  int tryFor(JEXKM_DB_HANDLE db, ByteView request) const;
  JEXBuffer of(JEXKM_DB_HANDLE db, ByteView request) const;

 private:
  int call(JEXKM_DB_HANDLE db, ByteView request, uint8_t** der, uint32_t* derLen) const;
};

/// Empty texts are passed as NULL.
struct Revoke {
  std::string ca = "CA";
  std::string label = {};
  std::string serial = {};
  ByteView earlier = {};
  uint32_t days = 7;
  JEXKM_SignatureAlgorithm code = JEXKM_SIG_BY_KEY;
  const Extensions* entryExtensions = nullptr;
  const Extensions* crlExtensions = nullptr;
  std::string file = {};
  bool armour = false;

  int call(JEXKM_DB_HANDLE db, uint8_t** der, uint32_t* derLen) const;
  int tryIn(JEXKM_DB_HANDLE db) const;
  JEXBuffer in(JEXKM_DB_HANDLE db) const;
};

int receive(JEXKM_DB_HANDLE db, ByteView certificate);
int validate(JEXKM_DB_HANDLE db, const char* label);

/// Writes a PEM file for the openssl tool.
void writePem(const std::string& path, ByteView der, std::string_view label = "CERTIFICATE");
/// What `openssl x509`, `req` or `crl` prints of the DER.
std::string shownBy(const std::string& command, ByteView der, const std::string& options = "-text");

}  // namespace jex::test
