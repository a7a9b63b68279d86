// Certificates and CRLs, one after the other: an anchor, an end entity, and whatever may lie between. The
// database holds the anchor and the CRLs. An end entity passes only if signatures lead to it from the anchor.

#include "fuzz/support/harness.h"
#include "fuzz/support/sealing.h"
#include "jexlyr/crypto/utility.h"
#include "jexlyr/store/pkcs12/container.h"

using namespace jex;
using namespace jex::fuzz;

namespace {

using pkcs12::Bag;
using Certificates = std::span<const CertRef>;

/// PKCS#12, since the image of a key database has no room for CRLs.
JEXBuffer imageOf(const std::vector<Bag>& bags) {
  JEXBuffer authenticatedSafe;
  DerWriter writer(authenticatedSafe);
  writer.nest(AsnTag::Sequence, [&] { pkcs12::writeData(writer, pkcs12::encodeSafeContents(bags)); });
  return sealedPkcs12(authenticatedSafe);
}

bool passesAsSentByTls(const Database& db, Certificates chain) {
  JEXBuffer records;
  for (const CertRef& link : chain) {
    for (const int shift : {16, 8, 0}) records.append(static_cast<uint8_t>(link->der().size() >> shift));
    records.append(link->der());
  }
  bool valid = false;
  const bool passed = accepted(JEXKM_ValidateCertChain(db.handle(), records.data(), records.size(), &valid));
  require(passed == valid);
  return passed;
}

bool passesAsList(const Database& db, Certificates chain) {
  Out<JEXKM_CertItemList> list;
  for (auto link = chain.rbegin(); link != chain.rend(); ++link) {
    JEXKM_CertItem* item = nullptr;
    if (!accepted(JEXKM_ExtractCertItem((*link)->der().data(), (*link)->der().size(), &item))) return false;
    requireOk(JEXKM_AppendCertItem(&list.record, item));
  }
  JEXKM_CERTVAL_HANDLE validator = nullptr;
  bool valid = false;
  return accepted(JEXKM_CreateCertChainValidator(db.handle(), JEXKM_VALIDATE_PKIX, &validator)) &&
         accepted(JEXKM_ValidateCertChainList(validator, list.record, &valid));
}

/// Whether signatures lead from the anchor to the first of the chain.
bool isVouchedFor(Certificates chain, const CertRef& anchor) {
  std::vector<CertRef> reached = {anchor};
  for (size_t i = 0; i < reached.size(); ++i) {
    for (const CertRef& link : chain) {
      if (std::ranges::count(reached, link) == 0 &&
          JEXKRYUtility::isSignedBy(link->der(), reached[i]->publicKey())) {
        reached.push_back(link);
      }
    }
  }
  return std::ranges::count(reached, chain.front()) != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<CertRef> certificates;
  std::vector<Bag> bags;
  for (const AsnElement& value : valuesOf({data, size})) {
    const JEXBuffer der = signedIfBlank(value.encoding);
    try {
      certificates.push_back(CertRecord::fromDer(der));
    } catch (const JEXASNException&) {
      bags.push_back({Bag::Type::Crl, der});
    }
  }
  if (certificates.size() < 2) return 0;
  const CertRef& anchor = certificates.front();
  const Certificates chain = Certificates(certificates).subspan(1);
  bags.push_back({Bag::Type::Certificate, JEXBuffer(anchor->der())});

  const Database db(imageOf(bags));
  if (!db.isOpen()) return 0;
  bool valid = false;
  accepted(JEXKM_ValidateCertChain(db.handle(), data, size, &valid));  // For the reader of the lengths.
  const bool byTls = passesAsSentByTls(db, chain);
  const bool byList = passesAsList(db, chain);
  require(!(byTls || byList) || isVouchedFor(chain, anchor));
  return 0;
}
