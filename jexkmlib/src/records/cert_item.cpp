#include "records/cert_item.h"

#include "asn1/utility.h"
#include "base/scope_exit.h"
#include "jexkm/certificates.h"
#include "jexlyr/crypto/utility.h"
#include "records/asn_text.h"
#include "records/ec_named_curve.h"
#include "records/name_item.h"
#include "runtime/debug_log.h"
#include "runtime/frame.h"

namespace jex {
namespace {

constexpr struct {
  size_t slot;
  const Oid& id;
} kKnownExtensions[] = {
    {JEXKM_EXT_AUTHORITY_KEY_IDENTIFIER, JEXASNOID::VALUE_AuthorityKeyIdentifier},
    {JEXKM_EXT_BASIC_CONSTRAINTS, JEXASNOID::VALUE_BasicConstraints},
    {JEXKM_EXT_CERTIFICATE_POLICIES, JEXASNOID::VALUE_CertificatePolicies},
    {JEXKM_EXT_CRL_NUMBER, JEXASNOID::VALUE_CRLNumber},
    {JEXKM_EXT_ISSUER_ALT_NAME, JEXASNOID::VALUE_IssuerAlternativeName},
    {JEXKM_EXT_KEY_USAGE, JEXASNOID::VALUE_KeyUsage},
    {JEXKM_EXT_PRIVATE_KEY_USAGE_PERIOD, JEXASNOID::VALUE_PrivateKeyUsagePeriod},
    {JEXKM_EXT_SUBJECT_ALT_NAME, JEXASNOID::VALUE_SubjectAlternativeName},
};

void checkpoint(const char* number) noexcept { debugLog("KMLYR_GetCertItemFromAsnCert() %s", number); }

/// Runs a step, and logs the checkpoint if it throws.
template <class Step>
auto orCheckpoint(const char* number, Step step) {
  try {
    return step();
  } catch (...) {
    checkpoint(number);
    throw;
  }
}

/// A time that cannot be read counts as 0, so that such a certificate can still be listed and removed.
int64_t secondsOf(const JEXASNTime& time) {
  JEXVariantTime value;
  return time.get_value(value) == AsnStatus::Ok ? value.seconds() : 0;
}

void fillSignature(const JEXASNx509Certificate& certificate, JEXKM_CertItem& item) {
  const JEXASNAlgorithmID& algorithm = certificate.signatureAlgorithm;
  orCheckpoint("9999-3", [&] {
    const ScopeExit allocated([] { checkpoint("0200"); });
    handOutEncoding(algorithm, &item.signatureAlgorithmDer, &item.signatureAlgorithmDerLen);
  });
  item.signatureAlgorithmOid = KMLYR_GetOIDString(algorithm.algorithm).release();
  item.signatureAlgorithmName = KMLYR_GetOIDNameString(algorithm.algorithm).release();

  const ByteView signature = certificate.signatureValue.get_whole_bytes();
  if (signature.empty()) return;
  orCheckpoint("9999-4", [&] {
    const ScopeExit allocated([] { checkpoint("0300"); });
    handOutBytes(signature, &item.signature, &item.signatureLen);
  });
}

RecordPtr<JEXKM_CertItem> buildCertItem(const JEXASNx509Certificate& certificate) {
  KMLYR_CheckECNamedCurve(certificate);
  const JEXASNTBSCertificate& tbs = certificate.tbsCertificate;

  auto item = orCheckpoint("9999-1", newRecord<JEXKM_CertItem>);
  orCheckpoint("9999-2", [&] { handOutEncoding(certificate, &item->der, &item->derLen); });
  item->version = static_cast<uint32_t>(tbs.version.get_value()) + 1;
  checkpoint("0100");

  if (const ByteView serial = tbs.serialNumber.get_contents(); !serial.empty()) {
    item->serialNumber = copyText(JEXUtility::binaryToHexString(serial)).release();
  }
  fillSignature(certificate, *item);
  item->issuer = KMLYR_GetDNFromAsnName(tbs.issuer).release();
  item->subject = KMLYR_GetDNFromAsnName(tbs.subject).release();
  item->notBefore = secondsOf(tbs.validity.notBefore);
  item->notAfter = secondsOf(tbs.validity.notAfter);
  item->hasIssuerUniqueId = tbs.issuerUniqueID.is_present();
  item->hasSubjectUniqueId = tbs.subjectUniqueID.is_present();
  item->hasExtensions = tbs.extensions.is_present();
  checkpoint("0400");

  orCheckpoint("9999-6", [&] {
    handOutEncoding(tbs.subjectPublicKeyInfo, &item->subjectPublicKeyInfoDer,
                    &item->subjectPublicKeyInfoDerLen);
  });
  item->keySize = JEXKRYUtility::getKeySizeInBits(tbs.subjectPublicKeyInfo);
  if (item->hasExtensions) {
    checkpoint("0500");
    item->extensions = KMLYR_GetCertExtensionsFromAsnExtensions(*tbs.extensions).release();
  }
  checkpoint("9999-8");
  return item;
}

}  // namespace

int KMLYR_ExtractCertItem(const unsigned char* der, uint32_t derLen, JEXKM_CertItem** certItem) noexcept {
  return engineEntry("KMLYR_ExtractCertItem()", [&] {
    if (!der || !certItem) return JEXKM_ERR_NULL_PARAMETER;

    JEXASNx509Certificate certificate;
    KMLYR_SetDEREncoding({der, derLen}, certificate);
    *certItem = KMLYR_GetCertItemFromAsnCert(certificate).release();
    return JEXKM_OK;
  });
}

RecordPtr<JEXKM_CertItem> KMLYR_GetCertItemFromAsnCert(const JEXASNx509Certificate& certificate) {
  const JEXTraceScope scope("KMLYR_GetCertItemFromAsnCert()");
  return orCheckpoint("9999-7", [&] { return buildCertItem(certificate); });
}

RecordPtr<JEXKM_CertExtensions> KMLYR_GetCertExtensionsFromAsnExtensions(
    const JEXASNx509Extensions& extensions) {
  const JEXTraceScope scope("KMLYR_GetCertExtensionsFromAsnExtensions()");
  auto summary = newRecord<JEXKM_CertExtensions>();
  handOutEncoding(extensions, &summary->der, &summary->derLen);
  summary->count = static_cast<uint32_t>(extensions.size());
  for (const JEXASNx509Extension& extension : extensions) {
    for (const auto& [slot, id] : kKnownExtensions) {
      if (extension.extnID != id) continue;
      summary->present[slot] = 1;
      summary->critical[slot] = extension.critical.get_value();
    }
  }
  summary->list = KMLYR_BuildCertExtListFromAsnExtensions(extensions).release();
  return summary;
}

RecordPtr<JEXKM_CertExtItemList> KMLYR_BuildCertExtListFromAsnExtensions(
    const JEXASNx509Extensions& extensions) {
  const JEXTraceScope scope("KMLYR_BuildCertExtListFromAsnExtensions()");
  ListBuilder<JEXKM_CertExtItemList> list;
  for (const JEXASNx509Extension& extension : extensions) {
    list.append(KMLYR_GetCertExtItemFromAsnExtension(extension));
  }
  return list.take();
}

RecordPtr<JEXKM_CertExtItem> KMLYR_GetCertExtItemFromAsnExtension(const JEXASNx509Extension& extension) {
  const JEXTraceScope scope("KMLYR_GetCertExtItemFromAsnExtension()");
  auto item = newRecord<JEXKM_CertExtItem>();
  handOutEncoding(extension, &item->der, &item->derLen);
  handOutBytes(extension.extnValue.get_value(), &item->value, &item->valueLen);
  item->oid = KMLYR_GetOIDString(extension.extnID).release();
  item->name = KMLYR_GetOIDNameString(extension.extnID).release();
  item->critical = extension.critical.get_value();
  return item;
}

}  // namespace jex

using namespace jex;

int JEXKM_ExtractCertItem(const unsigned char* der, uint32_t derLen, JEXKM_CertItem** certItem) {
  return exportEntry("JEXKM_ExtractCertItem", [&] { return KMLYR_ExtractCertItem(der, derLen, certItem); });
}
