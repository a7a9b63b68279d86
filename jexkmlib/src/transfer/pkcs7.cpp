// Lists of certificates in PKCS#7 messages.

#include "transfer/pkcs7.h"

#include <deque>
#include <list>

#include "asn1/pkcs7.h"
#include "asn1/utility.h"
#include "jexkm/transfer.h"
#include "records/cert_item.h"
#include "runtime/frame.h"

namespace jex {
namespace {

// The certificate is borrowed from the decoded message, which must outlive the link. The names are
// owned.
struct Link {
  const JEXASNx509Certificate* certificate;
  JEXBuffer subject;  ///< Both names in the form in which matching ones are equal.
  JEXBuffer issuer;
};

// The default argument is evaluated at the call, so the exception carries the place of the throw
// and not this function's.
JEXException noChain(SourceLocation where = SourceLocation::current()) {
  return JEXException(ValidationStatus::InvalidChain, "pkcs7", where);
}

/// Grows a chain at both ends from the first certificate, by names alone.
std::deque<Link> orderAsChain(const JEXASNExtendedCertsAndCertificates& certificates) {
  // The result runs from issuer to issued. For a message with Leaf, Root, CA in that order, the
  // chain starts as Leaf and the pool as CA, Root. CA is the issuer of Leaf and goes in front,
  // then Root goes in front of CA, which gives Root, CA, Leaf.
  std::deque<Link> chain;
  std::list<Link> pool;  // The last certificate first.
  for (const JEXASNx509Certificate& certificate : certificates) {
    const JEXASNTBSCertificate& tbs = certificate.tbsCertificate;
    Link link{&certificate, tbs.subject.canonical(), tbs.issuer.canonical()};
    chain.empty() ? chain.push_back(std::move(link)) : pool.push_front(std::move(link));
  }

  // A predicate that also changes the chain: remove_if() drops from the pool what it took. The
  // link is copied, because the pool's own is destroyed on removal. Later links in the same pass
  // already see the new ends.
  const auto attach = [&](const Link& link) {
    if (link.subject == chain.front().issuer) {
      chain.push_front(link);
    } else if (link.issuer == chain.back().subject) {
      chain.push_back(link);
    } else {
      return false;
    }
    return true;
  };
  // The self-issued certificate of a CA's other key belongs behind that CA, which the ends may have passed.
  const auto insert = [&](const Link& link) {
    if (link.subject != link.issuer) return false;
    // Finds the first link issued under this name and goes in front of it. With Root, CA, Leaf in
    // the chain, a second self-issued CA certificate fits neither end, and lands between CA and
    // Leaf.
    const auto issued = std::ranges::find(chain, link.subject, &Link::issuer);
    if (issued == chain.end()) return false;
    chain.insert(issued, link);
    return true;
  };
  while (!pool.empty()) {
    // The second pass runs only if the first placed nothing. Every round must shrink the pool,
    // which ends the loop, and one certificate without a place refuses the whole message.
    if (pool.remove_if(attach) == 0 && pool.remove_if(insert) == 0) throw noChain();
  }
  return chain;
}

RecordPtr<JEXKM_CertItemList> certificatesOf(ByteView der) {
  const auto message = decode<JEXASNPKCS7>(der);
  if (message.contentType != JEXASNOID::VALUE_PKCS7SignedDataID) throw noChain();
  const JEXASNPKCS7SignedData& signedData = message.content->signedData;
  if (signedData.version.is_present())
    static_cast<void>(signedData.version.get_value());  // It must be readable.
  // Without this check, an empty set would pass as a success with a null list.
  if (signedData.certificates->size() == 0) throw JEXASNException(AsnStatus::NoElements);

  ListBuilder<JEXKM_CertItemList> records;
  for (const Link& link : orderAsChain(*signedData.certificates))
    records.append(KMLYR_GetCertItemFromAsnCert(*link.certificate));
  return records.take();
}

JEXBuffer messageOf(const JEXKM_CertItemList* list) {
  JEXASNSignedDataContentInfo message;
  message.contentType.set_value(JEXASNOID::VALUE_PKCS7SignedDataID);
  JEXASNSignedData& signedData = *message.content;
  signedData.version.set_value(1);
  // RFC 2315 has "data" here; readers of this library's messages know them this way.
  signedData.contentInfo.contentType.set_value(JEXASNOID::VALUE_PKCS7SignedDataID);
  // Keeps the order of the caller's list and does not check that it forms a chain. An incomplete
  // record anywhere in it ends the build before anything is handed out.
  for (; list; list = list->next) {
    if (!list->item || !list->item->der) throw JEXKM_ERR_NULL_PARAMETER;
    JEXASNUtility::setDEREncoding({list->item->der, list->item->derLen},
                                  *signedData.certificates->add_child());
  }
  return JEXASNUtility::getDEREncoding(message);
}

}  // namespace

int KMLYR_ExtractCertListFromPKCS7Data(const unsigned char* data, size_t length,
                                       JEXKM_CertItemList** certList) noexcept {
  return engineEntry("KMLYR_ExtractCertListFromPKCS7Data()", [&] {
    if (!data || !certList) return JEXKM_ERR_NULL_PARAMETER;
    *certList = nullptr;
    // Guarded separately inside the entry, so that an exception is already a code when the unknown
    // ones are traced below.
    const int code = guarded([&] {
      *certList = certificatesOf({data, length}).release();
      return JEXKM_OK;
    });
    if (code == JEXKM_ERR_UNKNOWN) traceDetail("... exception");
    return code;
  });
}

}  // namespace jex

using namespace jex;

int JEXKM_ExtractCertListFromPKCS7Data(const unsigned char* data, uint32_t length,
                                       JEXKM_CertItemList** certList) {
  return exportEntry("JEXKM_ExtractCertListFromPKCS7Data",
                     [&] { return KMLYR_ExtractCertListFromPKCS7Data(data, length, certList); });
}

int JEXKM_BuildPKCS7Data(const JEXKM_CertItemList* certList, unsigned char** data, uint32_t* length) {
  return exportEntry("JEXKM_BuildPKCS7Data", [&] {
    // Turns what messageOf() throws into a code, so that traceFailure() sees it like a returned
    // one.
    return traceFailure(guarded([&] {
      if (!certList || !data || !length) return JEXKM_ERR_NULL_PARAMETER;
      *data = nullptr;
      handOutBytes(messageOf(certList), data, length);
      return JEXKM_OK;
    }));
  });
}
