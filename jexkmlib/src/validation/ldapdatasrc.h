#pragma once

#include "jexlyr/directory/manager.h"
#include "jexlyr/validation/data_source.h"

namespace jex {

/// A directory as validators see it. The exceptions of its manager pass through.
class LDAPDataSource : public JEXDataSource {
 public:
  /// GeneralError::InvalidArgument for a null manager.
  explicit LDAPDataSource(std::unique_ptr<JEXDIRManager> manager);
  ~LDAPDataSource() override;

  std::unique_ptr<LDAPDataSource> duplicate() const;

  std::vector<CertRef> getCACertificates(ByteView subject) const override;
  std::vector<CertRef> getUserCertificates(ByteView subject) const;
  std::vector<CrlRef> getARLs(ByteView issuer) const override;
  std::vector<CrlRef> getCRLs(ByteView issuer) const override;
  std::vector<CrlRef> getViaURI(const JEXString& uri) const;

  static const char* getClassName() { return "LDAPDataSource"; }
  const char* getInstanceName() const override { return getClassName(); }
  bool isKindOf(std::string_view name) const override {
    return name == getClassName() || JEXDataSource::isKindOf(name);
  }
  JEXString getSourceName() const { return {}; }

 private:
  std::unique_ptr<JEXDIRManager> manager_;
};

}  // namespace jex
