#include "issuing/extensions_item.h"

#include "asn1/utility.h"
#include "runtime/memory.h"
#include "testutils/src/text_extensions.h"

namespace jex {

void KMLYR_GetAsnExtensionsFromCertExtensionsItem(JEXASNx509Extensions& extensions,
                                                  const JEXKM_CertExtensionsItem* item) {
  if (!item) return;
  if (JEXASNCBuffer der(bytesOrEmpty(item->der, item->derLen)); !der.at_end()) check(extensions.read(der));
  JEXASNBuilder::addTextExtensions(extensions, {.basicConstraints = textOrEmpty(item->basicConstraintsCA),
                                                .keyUsage = textOrEmpty(item->keyUsage),
                                                .extendedKeyUsage = textOrEmpty(item->extendedKeyUsage),
                                                .policies = textOrEmpty(item->certificatePolicies),
                                                .emailNames = textOrEmpty(item->subjectAltNameEmail),
                                                .dnsNames = textOrEmpty(item->subjectAltNameDns),
                                                .ipAddresses = textOrEmpty(item->subjectAltNameIp)});
}

JEXBuffer encodeExtensions(const JEXKM_CertExtensionsItem* item) {
  JEXASNx509Extensions extensions;
  KMLYR_GetAsnExtensionsFromCertExtensionsItem(extensions, item);
  return extensions.size() == 0 ? JEXBuffer() : JEXASNUtility::getDEREncoding(extensions);
}

}  // namespace jex
