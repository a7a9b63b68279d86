/*
 * Checks and makes the HMAC that guards the content of a PKCS#12 file under its password.
 * MacData::read() turns the encoded fields into parameters and the expected value;
 * MacKey::verifying() derives a key from those parameters and compares, unless an earlier key
 * handed back to it still fits. Such a key, or one from fresh(), then writes the MAC of new
 * content. Digests are carried as encoded identifiers and looked up again at each use.
 */
#include "jexlyr/store/pkcs12/mac.h"

#include <openssl/hmac.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>

#include "jexlyr/crypto/libcrypto.h"
#include "jexlyr/crypto/pbe.h"
#include "jexlyr/crypto/utility.h"

namespace jex::pkcs12 {
namespace {

constexpr size_t kSaltSize = 16;
constexpr size_t kMinSaltSize = 8;  // RFC 8018, 4.1.

JEXBuffer sha256Identifier() {
  JEXBuffer identifier;
  DerWriter(identifier).add_oid(JEXASNOID::VALUE_SHA256DigestAlgorithm);
  return identifier;
}

// An identifier that does not parse gives a null object, which ends as an undefined name, so it
// fails in the fetch as an unknown digest does. The size must be positive because it becomes the
// length of the key.
Owned<EVP_MD, EVP_MD_free> fetchDigest(ByteView identifier) {
  const uint8_t* position = identifier.data();
  const Owned<ASN1_OBJECT, ASN1_OBJECT_free> object(
      d2i_ASN1_OBJECT(nullptr, &position, static_cast<long>(identifier.size())));
  Owned<EVP_MD, EVP_MD_free> digest(
      EVP_MD_fetch(libraryContext(), OBJ_nid2sn(OBJ_obj2nid(object.get())), nullptr));
  if (!digest || EVP_MD_get_size(digest.get()) <= 0) {
    throwIfOutOfMemory();
    throw JEXKRYException(CryptoError::UnsupportedAlgorithm, "the digest of the PKCS#12 MAC");
  }
  return digest;
}

// An empty view may have a null pointer, and PKCS12_key_gen_utf8_ex() tells null from "": the
// empty string enters the derivation as two zero bytes, its UTF-16 terminator, and null as no
// bytes.
const char* nonNullText(ByteView password) { return password.empty() ? "" : asText(password).data(); }

}  // namespace

MacData MacData::read(JEXASNCBuffer fields) {
  MacData mac;
  JEXASNCBuffer digestInfo = fields.enter();
  mac.parameters.digest.assign(digestInfo.enter().take(AsnTag::ObjectId).encoding);
  mac.value = digestInfo.take_octets();
  mac.parameters.salt = fields.take_octets();
  // Without this field the count stays 1. A negative count becomes huge in the cast and so fails
  // the upper bound below.
  if (!fields.at_end()) mac.parameters.iterations = static_cast<uint64_t>(fields.take_integer());
  fields.expect_end();
  if (mac.parameters.iterations == 0 || mac.parameters.iterations > kMaxIterations) {
    throw JEXKRYException(CryptoError::InvalidParameters, "the iteration count of the PKCS#12 MAC");
  }
  return mac;
}

uint64_t MacData::derivationWork(ByteView password) const {
  const LibcryptoScope scope;
  const auto digest = fetchDigest(parameters.digest);
  const uint64_t once =
      kWorkOfDerivation + pkcs12DerivationWork(EVP_MD_get_type(digest.get()), parameters.iterations,
                                               EVP_MD_get_size(digest.get()));
  return password.empty() ? 2 * once : once;  // verifying() then also tries no password at all.
}

MacKeyRef MacKey::fresh(ByteView password, uint64_t iterations) {
  return std::make_shared<MacKey>(
      MacData::Parameters{sha256Identifier(), JEXKRYUtility::generateRandomData(kSaltSize), iterations},
      nonNullText(password), password.size());
}

MacKeyRef MacKey::verifying(const MacData& mac, ByteView content, ByteView password, const MacKeyRef& known) {
  const auto verifies = [&](const MacKeyRef& key) { return sameSecret(key->macOf(content), mac.value); };
  if (known && known->parameters_ == mac.parameters && verifies(known)) return known;

  MacKeyRef key = std::make_shared<MacKey>(mac.parameters, nonNullText(password), password.size());
  if (verifies(key)) return key;
  // Only the empty password has a second reading. A wrong password thus costs one derivation, and
  // an empty one up to two, as derivationWork() counts.
  if (!password.empty()) return nullptr;
  key = std::make_shared<MacKey>(mac.parameters, nullptr, 0);
  return verifies(key) ? key : nullptr;
}

MacKey::MacKey(MacData::Parameters parameters, const char* password, size_t length)
    : parameters_(std::move(parameters)), nullPassword_(password == nullptr) {
  const LibcryptoScope scope;
  const auto digest = fetchDigest(parameters_.digest);
  key_.resize(EVP_MD_get_size(digest.get()));
  require(PKCS12_key_gen_utf8_ex(password, static_cast<int>(length), parameters_.salt.data(),
                                 static_cast<int>(parameters_.salt.size()), PKCS12_MAC_ID,
                                 static_cast<int>(parameters_.iterations), static_cast<int>(key_.size()),
                                 key_.data(), digest.get(), libraryContext(), nullptr),
          CryptoError::Digest);
}

bool MacKey::isLikeFresh(uint64_t iterations) const {
  // A key made from no string is refused, since fresh() derives from the empty string instead. The
  // salt may be shorter than the 16 bytes of fresh(): 8 will do, 7 will not. The count must be
  // equal, not just higher.
  return !nullPassword_ && parameters_.digest == sha256Identifier() &&
         parameters_.salt.size() >= kMinSaltSize && parameters_.iterations == iterations;
}

JEXBuffer MacKey::macOf(ByteView content) const {
  const LibcryptoScope scope;
  // The key has the size of the digest, which is also that of the HMAC: 32 bytes each for SHA-256.
  JEXBuffer mac(key_.size());
  if (!HMAC(fetchDigest(parameters_.digest).get(), key_.data(), static_cast<int>(key_.size()), content.data(),
            content.size(), mac.data(), nullptr)) {
    throwLibcryptoError(CryptoError::Digest);
  }
  return mac;
}

void MacKey::writeMacData(DerWriter& writer, ByteView content) const {
  writer.nest(AsnTag::Sequence, [&] {
    writer.nest(AsnTag::Sequence, [&] {
      writer.nest(AsnTag::Sequence, [&] {
        writer.add_encoded(parameters_.digest);
        writer.add_null();
      });
      writer.add(AsnTag::OctetString, macOf(content));
    });
    writer.add(AsnTag::OctetString, parameters_.salt);
    writer.add_integer(static_cast<int64_t>(parameters_.iterations));
  });
}

}  // namespace jex::pkcs12
