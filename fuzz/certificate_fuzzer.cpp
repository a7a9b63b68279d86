// A certificate is taken apart, stored with and without a key, renewed and issued anew. One that is stored
// must still be there when the database is opened again.

#include "fuzz/support/harness.h"
#include "fuzz/support/sealing.h"

using namespace jex;
using namespace jex::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const JEXBuffer key = encryptedKey(knownKey().getKeyBlob());
  const JEXBuffer der = signedIfBlank({data, size});
  inspectCertificate(der);

  OutBytes reissued;
  if (accepted(JEXKM_IssueCertWithExtensions(authority(), der.data(), der.size(), nullptr, JEXKM_CERT_V3,
                                             nullptr, 1, JEXKM_SIG_BY_KEY, nullptr, true, &reissued.data,
                                             &reissued.length))) {
    inspectCertificate(reissued.view());
  }

  const Database db;
  if (accepted(
          JEXKM_InsertKey(db.handle(), "item", der.size(), der.data(), key.size(), key.data(), true, true))) {
    bool isRenewal = false;
    accepted(JEXKM_CheckCertAsRenewal(db.handle(), reissued.data, reissued.length, &isRenewal));
    db.inspect("item");
    accepted(JEXKM_RenewCert(db.handle(), reissued.data, reissued.length));
  } else if (accepted(JEXKM_StoreCACert(db.handle(), der.data(), der.size(), "item"))) {
    accepted(JEXKM_attribute_set_buffer(db.handle(), JEXKM_ATTR_INITIAL_POLICY, "item", 0));
    db.inspect("item");
  } else {
    require(db.labels().empty());
    return 0;
  }
  require(Database(db.image()).labels() == std::vector<std::string>{"item"});
  return 0;
}
