/*
 * Wraps a certificate request in an X.509 certificate and takes it out again. placeholderFor()
 * cuts the request into its fields and reuses them as the certificate's own, with the whole
 * request in a single extension. isCertRequestCertificate() only looks for two byte strings, while
 * requestIn() parses down to the extension and compares the keys.
 */
#include "jexlyr/store/pkcs12/placeholder.h"

#include "asn1/writer.h"
#include "jexlyr/crypto/digest.h"

namespace jex::pkcs12 {
namespace {

using namespace JEXASNOID;

// X.509 counts from zero, so 2 is v3, the first version with extensions.
constexpr int64_t kVersion3 = 2;
constexpr size_t kSerialSize = 16;
constexpr std::string_view kLongAgo = "700101000000Z";
constexpr AsnTag kExtensionsTag = contextTag(3);

/// The DER of the issuer of every placeholder, CN=Pending certificate request.
constexpr std::string_view kIssuer =
    "\x30\x26\x31\x24\x30\x22\x06\x03\x55\x04\x03\x0C\x1B"
    "Pending certificate request";

// Views into the request, which must outlive them. The calls follow the order of PKCS#10: version,
// subject and key inside the signed part, then algorithm and signature after it.
struct RequestFields {
  explicit RequestFields(ByteView request) {
    JEXASNCBuffer fields = JEXASNCBuffer(request).enter();
    JEXASNCBuffer info = fields.enter();
    info.take(AsnTag::Integer);
    subject = info.take(AsnTag::Sequence);
    publicKeyInfo = info.take(AsnTag::Sequence).encoding;
    algorithm = fields.take(AsnTag::Sequence).encoding;
    signature = fields.take(AsnTag::BitString).encoding;
  }

  AsnElement subject;
  ByteView publicKeyInfo, algorithm, signature;
};

void writeTbsCertificate(DerWriter& writer, ByteView request, const RequestFields& fields, ByteView keyId) {
  const Sha256Value serial = sha256(keyId);
  writer.nest(contextTag(0), [&] { writer.add_integer(kVersion3); });
  writer.add_unsigned(ByteView(serial).first(kSerialSize));
  // X.509 wants the same algorithm here as beside the signature, so both come from the request.
  writer.add_encoded(fields.algorithm);
  writer.add_encoded(asBytes(kIssuer));
  writer.nest(AsnTag::Sequence, [&] {
    writer.add(AsnTag::UtcTime, asBytes(kLongAgo));
    writer.add(AsnTag::UtcTime, asBytes(kLongAgo));
  });
  // Java refuses a whole file for one certificate without a subject.
  writer.add_encoded(fields.subject.contents.empty() ? asBytes(kIssuer) : fields.subject.encoding);
  writer.add_encoded(fields.publicKeyInfo);
  // Without a critical flag the extension counts as non-critical, so a reader that does not know
  // it may pass over it.
  writer.nest(kExtensionsTag, [&] {
    writer.nest(AsnTag::Sequence, [&] {
      writer.nest(AsnTag::Sequence, [&] {
        writer.add_oid(VALUE_JEX_PendingRequest);
        writer.add(AsnTag::OctetString, request);
      });
    });
  });
}

}  // namespace

JEXBuffer placeholderFor(ByteView request, ByteView keyId) {
  const RequestFields fields(request);
  JEXBuffer certificate;
  DerWriter writer(certificate);
  writer.nest(AsnTag::Sequence, [&] {
    writer.nest(AsnTag::Sequence, [&] { writeTbsCertificate(writer, request, fields, keyId); });
    writer.add_encoded(fields.algorithm);
    writer.add_encoded(fields.signature);
  });
  return certificate;
}

// Anyone can choose that issuer's name, so the extension's identifier must be there as well.
bool isCertRequestCertificate(const CertRecord& certificate) {
  return asText(certificate.issuer()) == kIssuer &&
         asText(certificate.tbsCertificate()).find(asText(VALUE_JEX_PendingRequest.contents())) !=
             std::string_view::npos;
}

JEXBuffer requestIn(const CertRecord& placeholder) {
  JEXASNCBuffer tbs = JEXASNCBuffer(placeholder.tbsCertificate()).enter();
  AsnElement field = tbs.take();
  while (field.tag != kExtensionsTag) field = tbs.take();
  // The second enter() goes into the first extension, so the request is found only there, where
  // writeTbsCertificate() puts it.
  JEXASNCBuffer extension = JEXASNCBuffer(field.contents).enter().enter();
  if (!VALUE_JEX_PendingRequest.matches(extension.take_contents(AsnTag::ObjectId)))
    check(AsnStatus::InvalidValue);
  JEXBuffer request = extension.take_octets();
  // The extension could hold a request for some other key. The writer copies the key's encoding
  // unchanged, so comparing bytes is enough.
  if (!sameBytes(RequestFields(request).publicKeyInfo, placeholder.subjectPublicKeyInfo())) {
    check(AsnStatus::InvalidValue);
  }
  return request;
}

}  // namespace jex::pkcs12
