// Keys, certificates and CRLs for tests, made by libcrypto and by none of our own code.
//
//   const TestCert root = TestCert::selfSigned(caSpec("Root"));
//   const TestCert leaf = root.issue(leafSpec("Leaf").with("extendedKeyUsage=serverAuth"));
//   const JEXBuffer crl = root.crl({.revoked = {leaf.serial}});
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/buffer.h"

struct evp_pkey_st;

namespace jex::test {

class TestKey {
 public:
  /// P-256, which is quick to make.
  static TestKey ec();
  static TestKey rsa(size_t bits = 2048);
  /// P-256, with the curve spelt out in place of its name.
  static TestKey ecWithExplicitCurve();
  /// In the group ffdhe2048.
  static TestKey dh();

  JEXBuffer privateKeyInfo() const;
  JEXBuffer subjectPublicKeyInfo() const;
  evp_pkey_st* get() const { return key_.get(); }

 private:
  explicit TestKey(evp_pkey_st* key);

  std::shared_ptr<evp_pkey_st> key_;
};

struct CertSpec {
  std::string commonName;
  /// Lines as in a configuration file of the openssl tool (x509v3_config); sections may follow them.
  std::string extensions = {};
  int fromDay = -1;  ///< Counted from now.
  int untilDay = 365;
  std::optional<long> serial = {};  ///< Otherwise one that no other test certificate has.
  std::optional<TestKey> key = {};  ///< Otherwise a fresh EC key.

  // Changed copies. Of two lines for one extension, the later holds.
  CertSpec with(const std::string& extension) const;
  CertSpec withDays(int from, int until) const;
  CertSpec withSerial(long number) const;
  CertSpec withKey(TestKey subjectKey) const;
};

/// With key identifiers, basic constraints and a key usage.
CertSpec caSpec(const std::string& commonName);
CertSpec leafSpec(const std::string& commonName);

struct CrlSpec {
  std::vector<long> revoked = {};  ///< Serial numbers.
  long number = 1;
  std::optional<long> deltaOf = {};  ///< The number of the base CRL.
  int fromDay = -1;
  int untilDay = 30;
  std::string extensions = "authorityKeyIdentifier=keyid\n";
};

struct TestCert {
  static TestCert selfSigned(const CertSpec& spec);
  TestCert issue(const CertSpec& spec) const;
  JEXBuffer crl(const CrlSpec& spec = {}) const;

  /// The same certificate in the hands of someone who signs with another key.
  TestCert impostor() const { return {der, TestKey::ec(), serial}; }

  JEXBuffer der;
  TestKey key;
  long serial;
};

/// A certificate or CRL with one bit of its signature changed.
JEXBuffer withBrokenSignature(ByteView der);

}  // namespace jex::test
