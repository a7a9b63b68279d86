/*
 * Converts between the records of a key database and those of a key-ring file, in both directions.
 * Writing builds a whole KeyRing in memory, where each private key is decrypted and encrypted
 * again under the ring's scheme, and only then hands it to WebDb_WriteFile(). Reading goes through
 * withRing(), which loads the file into a KeyRing and lets a callback pick out records by the
 * predicates of ring.h. The two readers that decrypt request keys call WebDb_WeighKeys() first.
 * Failures travel as exceptions and become codes at guarded().
 */
#include "keyring/record_mapping.h"

#include "asn1/utility.h"
#include "base/byte_cursor.h"
#include "issuing/request_assembly.h"
#include "issuing/signature_codes.h"
#include "jexlyr/crypto/pbe.h"
#include "jexlyr/crypto/utility.h"
#include "keydb/private_keys.h"
#include "keyring/jexkmwebdb.h"
#include "keyring/record_keys.h"
#include "runtime/frame.h"
#include "runtime/jexkmglobals.h"
#include "runtime/label_text.h"

namespace jex {
namespace {

using JEXASNUtility::getDEREncoding;

// From a database to a ring

KeyRingRecord labelledRecord(const JEXASNLabelString& label) {
  KeyRingRecord record;
  record.setLabel(KMLYR_GetStringFromJEXASNLabelString(label).get());
  return record;
}

// The password is taken from the decryptor, so the key ends under the same password it was stored
// under; only the scheme changes.
JEXBuffer underRingScheme(const JEXASNPrivateKeyInfo& key, const KeyDecryptor& decryptor) {
  JEXASNEncryptedPrivateKeyInfo encrypted(JEXASNSecurityType::Secure);
  KMLYR_GetEncryptedPrivateKeyInfoWithPBE_DESCBC_MD2(key, decryptor.password(), encrypted);
  return getDEREncoding(encrypted);
}

/// The key under the ring's scheme, once it is known to be that of `publicKey`: the reader refuses a ring
/// that pairs it with another.
JEXBuffer underRingScheme(const JEXASNEncryptedPrivateKeyInfo& stored, KeyDecryptor& decryptor,
                          const JEXASNSubjectPublicKeyInfo& publicKey, std::string_view label) {
  JEXASNPrivateKeyInfo key;
  KMLYR_GetPrivateKeyInfo(stored, decryptor, key);
  // This must come before the encryption: a mismatch throws here, and WebDb_Write() then ends
  // without having written a file.
  requireKeyPair(publicKey, key, label);
  return underRingScheme(key, decryptor);
}

KeyRingRecord WebDb_RecordFromKeyRecord(const JEXASNKeyRecord& source, KeyDecryptor& decryptor) {
  const JEXASNx509Certificate& certificate = source.getCertificate();
  const JEXASNSubjectPublicKeyInfo& publicKey = certificate.tbsCertificate.subjectPublicKeyInfo;
  KeyRingRecord record = labelledRecord(source.label);
  record.certificates = getDEREncoding(certificate);
  record.subjectName = getDEREncoding(certificate.tbsCertificate.subject);
  record.publicKeyInfo = getDEREncoding(publicKey);
  // Without a key the field stays empty, and the record counts as a certificate alone by
  // WebDb_IsCertOnlyRecord().
  if (KMLYR_IsEncryptedPrivateKeyInfoPresent(source)) {
    record.encryptedPrivateKey =
        underRingScheme(*source.getEncryptedPrivateKeyInfo(), decryptor, publicKey, record.labelText());
  }
  // Trust is the only property that goes into the flags. Whether the record is the default is not
  // kept, so the way back passes isDefault as false.
  record.flags = KMLYR_GetIsTrusted(source) ? KeyRingRecord::kTrusted : 0;
  return record;
}

// Keeps the subject, the public key and the private key of the request, but not its signature.
// `certificates` stays empty, which is what makes the record a pending request when it is read. A
// request whose subject is the empty Name would count as a bare key instead.
KeyRingRecord WebDb_RecordFromKeyPairRecord(const JEXASNKeyPairRecord& source, KeyDecryptor& decryptor) {
  const JEXASNKeyPair& pair = source.getKeyPair();
  const JEXASNCertificationRequestInfo& info = pair.certificationRequest.certificationRequestInfo;
  KeyRingRecord record = labelledRecord(source.label);
  record.encryptedPrivateKey =
      underRingScheme(pair.encryptedPrivateKeyInfo, decryptor, info.subjectPKInfo, record.labelText());
  record.subjectName = getDEREncoding(info.subject);
  record.publicKeyInfo = getDEREncoding(info.subjectPKInfo);
  return record;
}

/// The DER of the public half, for the keys whose public half can be worked out; else empty.
JEXBuffer publicKeyInfoOf(const JEXASNPrivateKeyInfo& key) {
  using Algorithm = JEXKRYKey::Algorithm;
  const JEXKRYKey privateKey(key);
  const Algorithm algorithm = privateKey.getAlgorithm();
  // A key of another algorithm gives an empty field rather than an error, so the bare key is still
  // written, without its public half.
  if (algorithm != Algorithm::RSA && algorithm != Algorithm::DSA && algorithm != Algorithm::EC) return {};
  return JEXKRYUtility::derivePublicKey(privateKey).getKeyBlob();
}

/// With the empty subject, which tells it from a request.
KeyRingRecord WebDb_RecordFromBareKey(const BareKeyRecord& source, KeyDecryptor& decryptor) {
  KeyRingRecord record;
  record.setLabel(source.label);
  record.subjectName.assign(ByteView(kBareKeySubject));
  JEXASNPrivateKeyInfo key;
  KMLYR_GetPrivateKeyInfo(source.encryptedPrivateKeyInfo, decryptor, key);
  // The public half is worked out from the decrypted key, not taken from the source record, so
  // there is no pair to compare here as there is for certificates and requests.
  record.publicKeyInfo = publicKeyInfoOf(key);
  record.encryptedPrivateKey = underRingScheme(key, decryptor);
  return record;
}

KeyRingRecord WebDb_RecordFromCRLRecord(const JEXASNCRLRecord& source) {
  KeyRingRecord record = labelledRecord(source.label);
  record.crl = getDEREncoding(source.crl);
  return record;
}

// Expects a password that is not null, which WebDb_Write() checks. The first record that cannot be
// converted throws, and the unfinished ring is dropped.
KeyRing WebDb_BuildKeyRing(const char* password, int64_t expiry, const DatabaseRecords& source) {
  KeyRing ring;
  ring.password.assign(asBytes(password));
  ring.expiry = expiry;

  // One decryptor serves all the records. It is made with the ring's password, so the keys in
  // `source` must already be under that password; there is no parameter for another one.
  KeyDecryptor decryptor(ring.password);
  const auto appendReversed = [&](const auto& records, const auto& convert) {
    // The test compares before it decrements, which suits an unsigned index: three records are
    // visited as 2, 1, 0, and an empty container is not entered at all.
    for (size_t i = records.size(); i-- > 0;) WebDb_AppendRecord(ring, convert(records[i]));
  };
  appendReversed(source.keyPairs,
                 [&](const auto& record) { return WebDb_RecordFromKeyPairRecord(record, decryptor); });
  appendReversed(source.bareKeys,
                 [&](const auto& record) { return WebDb_RecordFromBareKey(record, decryptor); });
  appendReversed(source.keyRecords,
                 [&](const auto& record) { return WebDb_RecordFromKeyRecord(record, decryptor); });
  appendReversed(source.crls, WebDb_RecordFromCRLRecord);
  return ring;
}

// From a ring to a database

/// A database holds UTF-8 only, and key rings are older than that: any other label counts as Latin-1.
JEXString labelTextOf(const KeyRingRecord& record) {
  JEXString text(record.labelText());
  // Valid UTF-8 is kept as it stands, whoever wrote it. A lone byte E9 is not valid, so it is read
  // as Latin-1 and becomes C3 A9.
  if (!isUtf8(text)) check(stringToUtf8(AsnTag::VisibleString, asBytes(record.labelText()), text));
  return text;
}

JEXASNLabelString labelOf(const KeyRingRecord& record) {
  JEXASNLabelString label;
  KMLYR_ConvertToJEXASNLabelString(labelTextOf(record), label);
  return label;
}

// Decodes only the outer structure; the key inside stays encrypted under the ring's password.
JEXASNEncryptedPrivateKeyInfo encryptedKeyOf(const KeyRingRecord& record) {
  JEXASNEncryptedPrivateKeyInfo key(JEXASNSecurityType::Secure);
  JEXASNUtility::setDEREncoding(record.encryptedPrivateKey, key);
  return key;
}

/// The size of the element that begins `bytes`, with its tag and length; none when it runs past their end.
/// No record needs more than two octets for a length, so the format reads any other first octet as the length
/// itself.
std::optional<size_t> WebDb_DERLength(ByteView bytes) {
  constexpr uint8_t kLongForm = 0x80;
  constexpr size_t kMaxLengthOctets = 2;
  ByteCursor element(bytes);
  // The tag is taken to be one byte, and its value is not looked at.
  std::optional<uint64_t> length = element.skip(1) ? element.takeNumber(1) : std::nullopt;
  // For 30 82 01 0A the first length octet is 82, so two more are taken: 010A, or 266. A first
  // octet of 83 is above the limit and stands for a length of 131.
  if (length && *length >= kLongForm && *length <= kLongForm + kMaxLengthOctets)
    length = element.takeNumber(*length - kLongForm);
  if (!length || !element.skip(*length)) return std::nullopt;
  // What the cursor has passed is the header and the contents: 4 + 266 = 270 in the example above.
  return bytes.size() - element.remaining();
}

// Cuts the whole field before it decodes anything, so a truncated last certificate is reported as
// such even when an earlier one would not decode. Each element has at least a tag and a length
// octet, so the loop always moves on. An empty field gives an empty container.
JEXASNCertificateContainer WebDb_SplitCertificates(ByteView field) {
  std::vector<ByteView> elements;
  while (!field.empty()) {
    const auto size = WebDb_DERLength(field);
    if (!size) throw JEXException(GeneralError::InvalidArgument, "a certificate runs past its field");
    // WebDb_DERLength() has checked that the element fits, so neither this cut nor the next can
    // pass the end of the field.
    elements.push_back(field.first(*size));
    field = field.subspan(*size);
  }
  JEXASNCertificateContainer certificates;
  for (const ByteView element : elements) certificates.push_back(decodeNew<JEXASNx509Certificate>(element));
  return certificates;
}

/// Of the first certificate. The others must decode, and are dropped.
std::unique_ptr<JEXASNKeyRecord> WebDb_KeyRecordsFromRecord(const KeyRingRecord& source) {
  // Tests the raw field, not its text: a label set from an empty string still holds its zero byte
  // and passes.
  if (source.label.empty()) throw JEXException(GeneralError::InvalidArgument, "a certificate has no label");
  const JEXASNCertificateContainer certificates = WebDb_SplitCertificates(source.certificates);
  const JEXASNLabelString label = labelOf(source);
  const bool trusted = source.flags & KeyRingRecord::kTrusted;

  auto record = std::make_unique<JEXASNKeyRecord>();
  // Both branches use front(), so `certificates` must not be empty; WebDb_GetKeyRecords() passes
  // only records that hold some. The key goes in as the ring has it, without being decrypted.
  if (WebDb_IsKeyCertRecord(source)) {
    KMLYR_BuildKeyRecord(certificates.front(), encryptedKeyOf(source), label, *record, trusted,
                         /*isDefault=*/false);
  } else {
    KMLYR_BuildKeyRecord(certificates.front(), label, *record, trusted, /*isDefault=*/false);
  }
  return record;
}

void KMLYR_SignData(const JEXASNPrivateKeyInfo& key, ByteView data, const JEXASNAlgorithmID& algorithm,
                    JEXASNBitString& signature) {
  const JEXTraceScope scope("KMLYR_SignData()");
  JEXKRYUtility::signData(key, algorithm, data, signature, requireFactory().get());
}

// An RSA key counts as plain unless its public key names RSASSA-PSS, which ties the key to that
// scheme. Such a key, like those of other algorithms, gets its algorithm from
// signatureAlgorithmOf().
JEXASNAlgorithmID requestAlgorithmFor(const JEXKRYKey& key, const JEXASNSubjectPublicKeyInfo& publicKey) {
  const bool isPlainRsa = key.getAlgorithm() == JEXKRYKey::Algorithm::RSA &&
                          publicKey.algorithm.algorithm != JEXASNOID::VALUE_RSASSAPSSSignature;
  return isPlainRsa ? JEXASNAlgorithmID(JEXASNOID::VALUE_MD5WithRSASignature)
                    : signatureAlgorithmOf(JEXKM_SIG_BY_KEY, key, publicKey);
}

/// A ring keeps a request's subject and keys, but not the request.
JEXASNCertificationRequest rebuiltRequest(const KeyRingRecord& source, const JEXASNPrivateKeyInfo& keyInfo) {
  JEXASNCertificationRequestInfo info;
  KMLYR_BuildCertificationRequestInfo(decode<JEXASNx500Name>(source.subjectName),
                                      decode<JEXASNSubjectPublicKeyInfo>(source.publicKeyInfo), {}, info);
  // Comes before any signing, since a request signed by another key than the one it names would
  // not verify.
  requireKeyPair(info.subjectPKInfo, keyInfo, source.labelText());
  const JEXKRYKey key(keyInfo);
  const JEXASNAlgorithmID algorithm = requestAlgorithmFor(key, info.subjectPKInfo);
  // Algorithms for which unsignedKindOf() knows a kind are left to signRequest(), which builds the
  // request itself; the others are signed below.
  if (unsignedKindOf(algorithm) != JEXKRYKey::Algorithm::Unknown) {
    return signRequest(info, key, JEXKM_SIG_BY_KEY, requireFactory().get());
  }

  JEXASNBitString signature;
  // The signature covers the DER of `info`, so `info` and `algorithm` must go into the request
  // below unchanged.
  KMLYR_SignData(keyInfo, getDEREncoding(info), algorithm, signature);
  JEXASNCertificationRequest request;
  KMLYR_BuildCertificationRequest(info, algorithm, signature, request);
  return request;
}

/// Its key, which was decrypted for the signature, comes under the ring's password as the password changers
/// leave it, so that it is not derived again on its way into a database.
std::unique_ptr<JEXASNKeyPairRecord> WebDb_KeyPairRecordFromRecord(const KeyRingRecord& source,
                                                                   KeyDecryptor& decryptor,
                                                                   const PasswordKey& transit) {
  JEXASNPrivateKeyInfo key;
  KMLYR_GetPrivateKeyInfo(encryptedKeyOf(source), decryptor, key);
  const JEXASNCertificationRequest request = rebuiltRequest(source, key);
  JEXASNEncryptedPrivateKeyInfo encrypted(JEXASNSecurityType::Secure);
  JEXASNUtility::setDEREncoding(transit.encryptPrivateKey(getDEREncoding(key)), encrypted);

  auto record = std::make_unique<JEXASNKeyPairRecord>();
  KMLYR_BuildKeyPairRecord(request, encrypted, labelOf(source), *record);
  return record;
}

// Nothing is decrypted, so the key keeps the ring's scheme, unlike that of a request. The public
// key is passed on as the ring has it and may be empty.
BareKeyRecord WebDb_BareKeyRecordFromRecord(const KeyRingRecord& source) {
  return {labelTextOf(source), encryptedKeyOf(source), source.publicKeyInfo};
}

std::unique_ptr<JEXASNCRLRecord> WebDb_CRLRecordFromRecord(const KeyRingRecord& source) {
  auto record = std::make_unique<JEXASNCRLRecord>();
  KMLYR_BuildCRLRecord(decode<JEXASNCertificateList>(source.crl), labelOf(source), *record);
  return record;
}

/// A key that costs too much keeps its own code, whatever record holds it.
template <class Convert>
auto convertOrRefuse(Convert convert) {
  // Only a JEXException is translated. A code thrown as such, like the one from requireKeyPair(),
  // passes through unchanged and reaches the caller as it is.
  try {
    return convert();
  } catch (const JEXException& exception) {
    KMLYR_DumpException(exception);
    if (exception.getError() == CryptoError::InvalidParameters) throw;
    throw JEXKM_ERR_WEBDB_DATA_BAD_FORMAT;
  }
}

/// The most iterations that writers of rings are known to give a key: the release before this one gave 2,048.
constexpr uint64_t kMostRingIterations = 10'000;

/// Refuses, before anything is derived, a ring whose keys would together ask for more key derivation than
/// the bound and, for each, a key of the ring's scheme at kMostRingIterations.
void WebDb_WeighKeys(const KeyRing& ring) {
  // Counts every key in the ring, those of certificates and bare keys too, although only the keys
  // of requests are decrypted while reading.
  const auto keys = std::ranges::count_if(
      ring.records, [](const KeyRingRecord& record) { return !record.encryptedPrivateKey.empty(); });
  // The allowance is shared: three keys get the bound plus three times the work of 10,000
  // iterations, and what a cheap key leaves over can pay for a dearer one.
  DerivationBudget budget = DerivationBudget::ofParts(keys, md2DesWork(kMostRingIterations));
  const SharedFactory factory = requireFactory();
  for (const KeyRingRecord& record : ring.records) {
    if (record.encryptedPrivateKey.empty()) continue;
    budget.spend(decryptionWork(schemeOfKey(record.encryptedPrivateKey), ring.password, factory.get(),
                                kRecordPasswordForms));
  }
}

// Not wrapped in convertOrRefuse(), so a bad certificate keeps its own error instead of
// JEXKM_ERR_WEBDB_DATA_BAD_FORMAT.
void WebDb_GetKeyRecords(JEXASNKeyRecordContainer& out, const KeyRing& ring) {
  for (const KeyRingRecord& record : ring.records) {
    if (WebDb_IsKeyCertRecord(record) || WebDb_IsCertOnlyRecord(record)) {
      out.push_back(WebDb_KeyRecordsFromRecord(record));
    }
  }
}

void WebDb_GetKeyPairRecords(JEXASNKeyPairRecordContainer& out, const KeyRing& ring) {
  KeyDecryptor decryptor(ring.password, kRecordPasswordForms);
  // Made once, outside the loop, so that all requests share one derived key instead of paying for
  // a derivation each.
  const PasswordKey transit(ring.password, kTransitIterations);
  for (const KeyRingRecord& record : ring.records) {
    if (!WebDb_IsRequestKeyRecord(record)) continue;
    out.push_back(convertOrRefuse([&] { return WebDb_KeyPairRecordFromRecord(record, decryptor, transit); }));
  }
}

void WebDb_GetBareKeyRecords(std::vector<BareKeyRecord>& out, const KeyRing& ring) {
  for (const KeyRingRecord& record : ring.records) {
    if (WebDb_IsBareKeyRecord(record))
      out.push_back(convertOrRefuse([&] { return WebDb_BareKeyRecordFromRecord(record); }));
  }
}

// Looks only at `crl`, so a record with both a certificate and a CRL is returned here and by
// WebDb_GetKeyRecords() as well.
void WebDb_GetCRLRecords(JEXASNCRLRecordContainer& out, const KeyRing& ring) {
  for (const KeyRingRecord& record : ring.records) {
    if (!WebDb_IsCRLRecord(record)) continue;
    out.push_back(convertOrRefuse([&] { return WebDb_CRLRecordFromRecord(record); }));
  }
}

// Runs `use` only on a ring that was read in full; if reading fails, the caller's outputs are
// untouched. The ring ends with the call, so `use` must copy what it wants to keep.
template <class Use>
int withRing(const char* path, const char* password, Use use) noexcept {
  return guarded([&] {
    KeyRing ring;
    throwIfFailed(WebDb_ReadFile(path, password, ring));
    use(ring);
    return JEXKM_OK;
  });
}

}  // namespace

int WebDb_Write(const char* path, const char* password, int64_t expiry,
                const DatabaseRecords& records) noexcept {
  return guarded([&]() -> int {
    // Must come before the ring is built, which reads the password as a C string.
    if (!password) return JEXKM_ERR_NULL_PARAMETER;
    KeyRing ring = WebDb_BuildKeyRing(password, expiry, records);
    return WebDb_WriteFile(path, password, ring);
  });
}

int WebDb_ReadAll(const char* path, const char* password, int64_t& expiry,
                  DatabaseRecords& records) noexcept {
  return withRing(path, password, [&](const KeyRing& ring) {
    // Set before the keys are weighed, so the caller has the expiry even when a later step fails.
    expiry = ring.expiry;
    // Has to precede the readers below, as the one for key pairs derives keys. A refusal here
    // leaves `records` as it was.
    WebDb_WeighKeys(ring);
    WebDb_GetKeyRecords(records.keyRecords, ring);
    WebDb_GetKeyPairRecords(records.keyPairs, ring);
    WebDb_GetBareKeyRecords(records.bareKeys, ring);
    WebDb_GetCRLRecords(records.crls, ring);
  });
}

// Needs no weighing, because the keys are passed on still encrypted.
int WebDb_ReadKeyRecords(JEXASNKeyRecordContainer& out, const char* path, const char* password) noexcept {
  return withRing(path, password, [&](const KeyRing& ring) { WebDb_GetKeyRecords(out, ring); });
}

int WebDb_ReadKeyPairRecords(JEXASNKeyPairRecordContainer& out, const char* path,
                             const char* password) noexcept {
  return withRing(path, password, [&](const KeyRing& ring) {
    WebDb_WeighKeys(ring);
    WebDb_GetKeyPairRecords(out, ring);
  });
}

int WebDb_ReadCRLRecords(JEXASNCRLRecordContainer& out, const char* path, const char* password) noexcept {
  return withRing(path, password, [&](const KeyRing& ring) { WebDb_GetCRLRecords(out, ring); });
}

// The whole ring is read for this one number, so a damaged ring or a failed read gives an error
// here too.
int WebDb_ReadExpiry(const char* path, const char* password, int64_t& expiry) noexcept {
  return withRing(path, password, [&](const KeyRing& ring) { expiry = ring.expiry; });
}

}  // namespace jex
