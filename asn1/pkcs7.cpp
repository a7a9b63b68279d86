#include "asn1/pkcs7.h"

namespace jex {
namespace {

using namespace JEXASNOID;

/// Selects the alternative of that type, where each type stands at its alternative's number.
bool selectByType(JEXASNChoice& content, const JEXASNObjectID& type, std::initializer_list<Oid> types) {
  const Oid* const found = std::find(types.begin(), types.end(), type);
  return content.select(static_cast<unsigned>(found - types.begin())) == AsnStatus::Ok;
}

}  // namespace

bool JEXASNSignedContentInfo::admit(JEXASNObject& member) {
  if (&member == &content) {
    // S/MIME wraps the content of any other type in an OCTET STRING, which its tag alone selects.
    selectByType(*content, contentType,
                 {VALUE_PKCS7DataID, VALUE_PKCS7DigestedDataID, VALUE_PKCS7EncryptedDataID,
                  VALUE_PKCS7EnvelopedDataID});
  }
  return true;
}

bool JEXASNPKCS7::admit(JEXASNObject& member) {
  if (&member == &anyContent) return !content.is_present();
  return &member != &content ||
         selectByType(*content, contentType,
                      {VALUE_PKCS7DataID, VALUE_PKCS7EncryptedDataID, VALUE_PKCS7DigestedDataID,
                       VALUE_PKCS7SignedDataID, VALUE_PKCS7EnvelopedDataID});
}

}  // namespace jex
