#pragma once

#include <deque>

#include "directory/servers.h"
#include "support/hierarchy.h"

namespace jex::test {

inline constexpr const char* kCrl = "certificateRevocationList";
inline constexpr const char* kArl = "authorityRevocationList";
inline constexpr const char* kDelta = "deltaRevocationList";
inline constexpr int kNoSource = JEXKM_ERR_NO_AVAILABLE_CRL_DATASOURCE;

/// The hierarchy, a validator, and a server that has not been started.
class WithDirectory : public WithHierarchy {
 protected:
  ~WithDirectory() override {
    for (JEXKM_LDAP_HANDLE& record : records_) JEXKM_FreeLDAPConnInfo(&record);
  }

  /// The reader's record for a port. It is released with the test.
  JEXKM_LDAP_HANDLE& connect(int port, uint32_t expectedFlag = JEXKM_LDAP_CHECK_PASSED) {
    JEXKM_LDAP_HANDLE& record = records_.emplace_back();
    uint32_t flag = 7;
    EXPECT_OK(JEXKM_CreateLDAPConnInfo(kLoopback, port, Slapd::kReader, Slapd::kReaderPassword,
                                       JEXKM_LDAP_VERSION_3, &record, &flag));
    EXPECT_EQ(flag, expectedFlag);
    return record;
  }

  /// Starts the server with a CRL that lists `revoked` and further entries, and inserts it.
  JEXKM_LDAP_HANDLE& useDirectory(const std::string& ldif = {}) {
    server.start(entry("cn=CA", {{kCrl, ca.crl({.revoked = {revoked.serial}})}}) + ldif);
    JEXKM_LDAP_HANDLE& record = connect(server.port());
    EXPECT_OK(JEXKM_InsertLDAPConnInfo(validator, record));
    return record;
  }

  /// The validator of another database that trusts the root.
  JEXKM_CERTVAL_HANDLE anotherValidator(JEXKM_LDAP_HANDLE record) {
    const JEXKM_DB_HANDLE other = openDatabase("keys.kdb");
    JEXKM_CERTVAL_HANDLE made = nullptr;
    EXPECT_OK(JEXKM_CreateCertChainValidator(other, JEXKM_VALIDATE_PKIX | JEXKM_VALIDATE_X509, &made));
    EXPECT_OK(JEXKM_InsertLDAPConnInfo(made, record));
    return made;
  }

  int verdictOn(const TestCert& certificate) const {
    return validateList(validator, {certificate.der, ca.der});
  }

  Slapd server;
  const TestCert revoked = ca.issue(leafSpec("Revoked"));
  JEXKM_CERTVAL_HANDLE validator = createValidator();

 private:
  std::deque<JEXKM_LDAP_HANDLE> records_;
};

}  // namespace jex::test
