// LDAP directories as sources of CRLs, and the connection records by which callers hold them.
#include "validation/ldapdatasrc.h"

#include "jexkm/ldap.h"
#include "jexlyr/crypto/utility.h"
#include "registry/open_database.h"
#include "registry/ozmval.h"
#include "runtime/frame.h"

namespace jex {

LDAPDataSource::LDAPDataSource(std::unique_ptr<JEXDIRManager> manager) : manager_(std::move(manager)) {
  const JEXTraceScope scope("LDAPDataSource::ctor");
  if (!manager_) throw JEXException(GeneralError::InvalidArgument, "dirMgrPtr is NULL");
}

LDAPDataSource::~LDAPDataSource() { const JEXTraceScope scope("LDAPDataSource::dtor"); }

std::unique_ptr<LDAPDataSource> LDAPDataSource::duplicate() const {
  const JEXTraceScope scope("duplicate");
  return std::make_unique<LDAPDataSource>(manager_->duplicate());
}

std::vector<CertRef> LDAPDataSource::getCACertificates(ByteView subject) const {
  const JEXTraceScope scope("getCACertificates");
  return manager_->getCACertificates(subject);
}

std::vector<CertRef> LDAPDataSource::getUserCertificates(ByteView subject) const {
  const JEXTraceScope scope("getUserCertificates");
  return manager_->getUserCertificates(subject);
}

std::vector<CrlRef> LDAPDataSource::getARLs(ByteView issuer) const {
  const JEXTraceScope scope("getARLs");
  return manager_->getARLs(issuer);
}

std::vector<CrlRef> LDAPDataSource::getCRLs(ByteView issuer) const {
  const JEXTraceScope scope("getCRLs");
  return manager_->getCRLs(issuer);
}

std::vector<CrlRef> LDAPDataSource::getViaURI(const JEXString& uri) const {
  const JEXTraceScope scope("getViaURI");
  return manager_->getViaURI(uri);
}

namespace {

/// What a JEXKM_LDAP_HANDLE points to.
class JEXKM_LDAPConnInfo {
 public:
  static constexpr ErrorNumber kPassed{0};

  JEXKM_LDAPConnInfo(const char* host, const char* bindDN, const char* password, const char* extra, int port,
                     int version) {
    using Version = JEXDIRConnectInfo::LDAPVersion;
    auto manager =
        JEXDIRManager::connectDIR({.host = host,
                                   .port = port,
                                   .bindDN = JEXString(textOrEmpty(bindDN)),
                                   .password = JEXKRYUtility::getPasswordAsBuffer(password),
                                   .extra = JEXString(textOrEmpty(extra)),
                                   .version = version == JEXKM_LDAP_VERSION_2 ? Version::V2 : Version::V3});
    const JEXDIRManager* directory = manager.get();
    dataSource_ = std::make_shared<const LDAPDataSource>(std::move(manager));
    try {
      directory->checkConnection();
    } catch (const JEXException& failure) {
      failure.writeToTrace(SourceLocation::current(), TraceComponent::Companion,
                           *JEXTrace::s_defaultTracePtr);
      status_ = failure.getError();
    }
  }

  /// How the check of the directory went when the record was built.
  ErrorNumber getStatus() const { return status_; }
  /// Shared with every set-up that it is inserted into.
  const SourceRef& dataSource() const { return dataSource_; }

 private:
  ErrorNumber status_ = kPassed;
  SourceRef dataSource_;
};

/// Gives the record to the caller, unless the server refused it. One that is out of reach may come back.
int handOut(std::unique_ptr<JEXKM_LDAPConnInfo> record, JEXKM_LDAP_HANDLE& handle, uint32_t& statusFlag) {
  const ErrorNumber status = record->getStatus();
  if (status != JEXKM_LDAPConnInfo::kPassed) {
    statusFlag = JEXKM_LDAP_CHECK_FAILED;
    if (status != DirectoryError::Unreachable) throw JEXException(status);
  }
  handle = record.release();
  traceValue("ldapConnInfoHandle", handle);
  return JEXKM_OK;
}

int insert(JEXKM_CERTVAL_HANDLE validator, const JEXKM_LDAPConnInfo* record) {
  const OpenDatabase db = OpenDatabase::ofValidator(validator);
  if (!db.entry().ozmVALMgr || !record) return JEXKM_ERR_NULL_PARAMETER;
  db.entry().ozmVALMgr->insertLDAPInfo(record->dataSource());
  return JEXKM_OK;
}

}  // namespace
}  // namespace jex

using namespace jex;

int JEXKM_CreateLDAPConnInfoEx(const char* host, int port, const char* bindDN, const char* password,
                               const char* extra, int version, JEXKM_LDAP_HANDLE* ldapConnInfoHandle,
                               uint32_t* statusFlag) {
  return exportEntry("JEXKM_CreateLDAPConnectionInfoEx", [&] {
    if (!host || !ldapConnInfoHandle || !statusFlag) return JEXKM_ERR_NULL_PARAMETER;
    *ldapConnInfoHandle = nullptr;
    *statusFlag = JEXKM_LDAP_CHECK_PASSED;
    return tracingThrown([&] {
      return handOut(std::make_unique<JEXKM_LDAPConnInfo>(host, bindDN, password, extra, port, version),
                     *ldapConnInfoHandle, *statusFlag);
    });
  });
}

int JEXKM_CreateLDAPConnInfo(const char* host, int port, const char* bindDN, const char* password,
                             int version, JEXKM_LDAP_HANDLE* ldapConnInfoHandle, uint32_t* statusFlag) {
  return exportEntry("JEXKM_CreateLDAPConnectionInfo", [&] {
    return JEXKM_CreateLDAPConnInfoEx(host, port, bindDN, password, nullptr, version, ldapConnInfoHandle,
                                      statusFlag);
  });
}

void JEXKM_FreeLDAPConnInfo(JEXKM_LDAP_HANDLE* ldapConnInfoHandle) {
  exportEntry("JEXKM_FreeLDAPConnInfo", [&] {
    if (!ldapConnInfoHandle || !*ldapConnInfoHandle) return JEXKM_OK;
    traceValue("handle", *ldapConnInfoHandle);
    const std::unique_ptr<JEXKM_LDAPConnInfo> record(static_cast<JEXKM_LDAPConnInfo*>(*ldapConnInfoHandle));
    *ldapConnInfoHandle = nullptr;
    return JEXKM_OK;
  });
}

int JEXKM_InsertLDAPConnInfo(JEXKM_CERTVAL_HANDLE certValHandle, JEXKM_LDAP_HANDLE ldapConnInfoHandle) {
  return exportEntry("JEXKM_InsertLDAPConnectionInfo", [&] {
    traceValue("certValHandle", certValHandle);
    traceValue("ldapConnInfoHandle", ldapConnInfoHandle);
    return tracingThrown(
        [&] { return insert(certValHandle, static_cast<const JEXKM_LDAPConnInfo*>(ldapConnInfoHandle)); });
  });
}
