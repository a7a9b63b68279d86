// Certificates, public keys and CRLs as flat lists of numbered elements. The numbers and contents are part of
// the library's interface, where include/jexkm/elements.h describes them.
#pragma once

#include <vector>

#include "asn1/crl.h"

namespace jex {

struct lyr_cert_data_elem_t {
  int32_t id;
  JEXBuffer data;  ///< Sensitive, as it may be a private key.
};

using ElementList = std::vector<lyr_cert_data_elem_t>;

namespace JEXASNUtility {

void addCertElem(ElementList& list, int32_t id, ByteView data);

// These append to the list. They answer false, and keep the elements made so far, at a field that is
// malformed.

bool getCertData(const JEXASNx509Certificate& certificate, ElementList& list);
bool getSpkiData(const JEXASNSubjectPublicKeyInfo& publicKey, ElementList& list);
bool getData(const JEXASNCertificateList& crl, ElementList& list);

}  // namespace JEXASNUtility
}  // namespace jex
