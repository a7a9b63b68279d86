#include "jexlyr/crypto/pbe.h"

#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <climits>
#include <limits>

#include "asn1/utility.h"
#include "asn1/writer.h"
#include "base/memory.h"
#include "base/scope_exit.h"
#include "jexlyr/crypto/cached.h"
#include "jexlyr/crypto/key_info.h"
#include "jexlyr/crypto/utility.h"

namespace jex {
namespace {

using namespace JEXASNOID;
using CipherContext = Owned<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;

/// The values are libcrypto's.
enum Direction { kDecrypt = 0, kEncrypt = 1 };

constexpr size_t kAesKeySize = 32;
constexpr size_t kAesBlockSize = 16;
constexpr size_t kPbes2SaltSize = 16;
constexpr size_t kOldSaltSize = 8;
/// Only key rings use this scheme, and their header lets a guess at the password be checked with one MD5: a
/// count protects nothing there. Each key costs a small part of what the DerivationBudget of the ring that
/// holds it allows for a key.
constexpr uint64_t kMd2DesIterations = 256;
constexpr uint64_t kIterations = 10'000;
constexpr size_t kBytesOfKiB = 1024;

/// The iteration count for a key that leaves the library on its own.
uint64_t iterationsFor(Type scheme, ByteView password) {
  if (password.empty()) return 1;  // There is nothing to guess.
  return scheme == Type::PBE_MD2_DES_CBC ? kMd2DesIterations : kIterations;
}

[[noreturn]] void throwInvalidPassword(SourceLocation where = SourceLocation::current()) {
  throw JEXASNException(AsnStatus::InvalidPassword, {}, where);
}

CipherContext newCipher() { return CipherContext(allocated(EVP_CIPHER_CTX_new())); }

CipherContext keyedCipher(const EVP_CIPHER* algorithm, ByteView key, ByteView iv, Direction direction) {
  CipherContext cipher = newCipher();
  require(algorithm && EVP_CipherInit_ex2(cipher.get(), algorithm, key.data(), iv.data(), direction, nullptr),
          CryptoError::UnsupportedAlgorithm);
  return cipher;
}

/// None for a ciphertext whose length or padding is wrong.
std::optional<JEXBuffer> run(const CipherContext& cipher, ByteView input) {
  if (input.size() > INT_MAX - EVP_MAX_BLOCK_LENGTH)
    throw JEXKRYException(CryptoError::Failed, "too much data");
  JEXBuffer output(input.size() + EVP_MAX_BLOCK_LENGTH);
  if (!EVP_CIPHER_CTX_is_encrypting(cipher.get())) output.setSensitiveData();
  int body = 0;
  int tail = 0;
  if (!EVP_CipherUpdate(cipher.get(), output.data(), &body, input.data(), static_cast<int>(input.size())) ||
      !EVP_CipherFinal_ex(cipher.get(), output.data() + body, &tail)) {
    throwIfOutOfMemory();
    return std::nullopt;
  }
  output.resize(body + tail);
  return output;
}

JEXBuffer encrypt(const CipherContext& cipher, ByteView plaintext) {
  std::optional<JEXBuffer> ciphertext = run(cipher, plaintext);
  if (!ciphertext) throwLibcryptoError(CryptoError::Encryption);
  return std::move(*ciphertext);
}

/// The beginning that the parameters of PBES1, PBKDF2, scrypt and the schemes of PKCS #12 have in common.
struct SaltAndCount {
  explicit SaltAndCount(ByteView parameters)
      : rest(membersOf(parameters)), salt(rest.take_octets()), count(takeCount()) {}

  uint64_t takeCount() {
    const auto number = static_cast<uint64_t>(rest.take_integer());
    checkIterations(number);
    return number;
  }

  JEXASNCBuffer rest;
  JEXBuffer salt;
  uint64_t count;
};

/// libcrypto's number for an identifier.
int nidOf(ByteView oid) {
  const Owned<ASN1_OBJECT, ASN1_OBJECT_free> object(allocated(ASN1_OBJECT_create(
      NID_undef, const_cast<uint8_t*>(oid.data()), static_cast<int>(oid.size()), nullptr, nullptr)));
  return OBJ_obj2nid(object.get());
}

/// Its identifiers are the siblings of PBES2's.
bool isPbes1(const AlgorithmView& scheme) {
  const ByteView pbes2 = VALUE_PBES2.contents();
  return !scheme.is(VALUE_PBES2) && asText(scheme.oid).starts_with(asText(pbes2.first(pbes2.size() - 1)));
}

void checkPolicy(CryptoPolicy policy, int nid) {
  constexpr int kRefused[] = {NID_md2,     NID_md5,        NID_hmacWithMD5, NID_hmac_md5,
                              NID_des_cbc, NID_des_ecb,    NID_des_cfb64,   NID_des_ofb64,
                              NID_rc2_cbc, NID_rc2_40_cbc, NID_rc2_64_cbc};
  if (policy == CryptoPolicy::Fips && std::ranges::count(kRefused, nid) != 0) {
    throw JEXKRYException(CryptoError::UnsupportedAlgorithm,
                          JEXString(OBJ_nid2sn(nid)) + " refused in FIPS mode");
  }
}

/// What an iteration costs in units of kWorkOfIteration: as the HMAC of PBKDF2, and as the one digest of
/// PBKDF1 and of RFC 7292, appendix B. Measured with libcrypto 3.0.22 on x86-64 with the SHA extensions, as
/// the median over 15 rounds, each in turn with PBKDF2-HMAC-SHA256, of the time of 100,000 iterations that
/// give one block (PKCS5_PBKDF2_HMAC, PKCS12_key_gen_utf8_ex; EVP_PBE_scrypt; MD2 as md2DesCipher() runs
/// it). Without those extensions SHA-1 and SHA-256 cost more, and so the others less beside them: HMAC-SHA1
/// about 73 a block, HMAC-SHA512 133, the digest of SHA-1 29, MD2 875. The digest of MD2 is ours, and slow.
struct DigestWork {
  int nid;
  size_t size;
  uint64_t asHmac;  ///< 0 where PBKDF2 cannot take it.
  uint64_t asDigest;
};

constexpr DigestWork kDigestWork[] = {
    {NID_md2, 16, 0, 1650},        {NID_md4, 16, 0, 40},         {NID_md5, 16, 125, 50},
    {NID_sha1, 20, 100, 36},       {NID_sha224, 28, 103, 39},    {NID_sha256, 32, kWorkOfIteration, 35},
    {NID_sha384, 48, 220, 95},     {NID_sha512, 64, 235, 95},    {NID_sha512_224, 28, 225, 100},
    {NID_sha512_256, 32, 225, 98}, {NID_sha3_224, 28, 330, 150}, {NID_sha3_256, 32, 330, 150},
    {NID_sha3_384, 48, 330, 150},  {NID_sha3_512, 64, 330, 150}, {NID_shake128, 16, 0, 150},
    {NID_shake256, 32, 0, 150},    {NID_sm3, 32, 250, 120},      {NID_ripemd160, 20, 0, 100},
    {NID_blake2s256, 32, 0, 74},   {NID_blake2b512, 64, 0, 87},  {NID_whirlpool, 64, 0, 275},
};

/// For each unit of the product of scrypt's three counts (RFC 7914, 6), measured as above with 16 MiB.
constexpr uint64_t kScryptWork = 115;

const DigestWork& workOf(int digest) {
  const auto found = std::ranges::find(kDigestWork, digest, &DigestWork::nid);
  if (found == std::end(kDigestWork)) {
    const char* name = OBJ_nid2sn(digest);
    throw JEXKRYException(CryptoError::UnsupportedAlgorithm,
                          "a key derivation with " + JEXString(name ? name : "an unknown digest"));
  }
  return *found;
}

uint64_t blocksOf(size_t length, size_t blockSize) { return (length + blockSize - 1) / blockSize; }

/// libcrypto refuses a cipher that it does not know before it derives anything, but we assume the worst.
const EVP_CIPHER* cipherOf(int cipher) { return EVP_get_cipherbynid(cipher); }
size_t keyLengthOf(int cipher) {
  return cipherOf(cipher) ? EVP_CIPHER_get_key_length(cipherOf(cipher)) : EVP_MAX_KEY_LENGTH;
}
size_t ivLengthOf(int cipher) {
  return cipherOf(cipher) ? EVP_CIPHER_get_iv_length(cipherOf(cipher)) : EVP_MAX_IV_LENGTH;
}

/// RFC 8018, 5.2: each block of the key takes its own iterations.
uint64_t pbkdf2Work(int prf, uint64_t iterations, size_t length) {
  int digest = NID_undef;
  if (!EVP_PBE_find(EVP_PBE_TYPE_PRF, prf, nullptr, &digest, nullptr) || workOf(digest).asHmac == 0)
    throw JEXKRYException(CryptoError::UnsupportedAlgorithm, "unknown pseudorandom function");
  return iterations * blocksOf(length, workOf(digest).size) * workOf(digest).asHmac;
}

/// RFC 8018, A.2 and A.4; RFC 7914, 7.
uint64_t pbes2Work(ByteView parameters, CryptoPolicy policy) {
  JEXASNCBuffer members = membersOf(parameters);
  const AlgorithmView derivation = AlgorithmView::take(members);
  const int cipher = nidOf(AlgorithmView::take(members).oid);
  checkPolicy(policy, cipher);

  if (derivation.is(VALUE_PBKDF2)) {
    SaltAndCount pbkdf2(derivation.parameters);
    pbkdf2.rest.take_if(AsnTag::Integer);  // keyLength, which libcrypto requires to be the cipher's
    int prf = NID_hmacWithSHA1;
    if (!pbkdf2.rest.at_end()) {
      prf = nidOf(AlgorithmView::take(pbkdf2.rest).oid);
      checkPolicy(policy, prf);
    }
    return pbkdf2Work(prf, pbkdf2.count, keyLengthOf(cipher));
  }
  if (nidOf(derivation.oid) == NID_id_scrypt) {
    SaltAndCount scrypt(derivation.parameters);
    const uint64_t blocks = scrypt.count * scrypt.takeCount();
    checkIterations(blocks);
    const uint64_t product = blocks * scrypt.takeCount();
    checkIterations(product);
    return product * kScryptWork;
  }
  throw JEXKRYException(CryptoError::UnsupportedAlgorithm, "unknown key derivation");
}

/// The work of one derivation. Throws unless the scheme is known and allowed.
uint64_t derivationWork(const AlgorithmView& scheme, CryptoPolicy policy) {
  if (scheme.is(VALUE_PBES2)) return pbes2Work(scheme.parameters, policy);
  int cipher = -1;
  int digest = -1;
  if (!EVP_PBE_find(EVP_PBE_TYPE_OUTER, nidOf(scheme.oid), &cipher, &digest, nullptr) || cipher == -1) {
    throw JEXKRYException(CryptoError::UnsupportedAlgorithm, "unknown password scheme");
  }
  checkPolicy(policy, cipher);
  checkPolicy(policy, digest);
  const SaltAndCount parameters(scheme.parameters);
  // One chain of digests gives both the key and the IV (RFC 8018, 6.1.1).
  if (isPbes1(scheme)) return parameters.count * workOf(digest).asDigest;
  const size_t ivLength = ivLengthOf(cipher);
  return pkcs12DerivationWork(digest, parameters.count, keyLengthOf(cipher)) +
         (ivLength == 0 ? 0 : pkcs12DerivationWork(digest, parameters.count, ivLength));
}

/// Programs disagree on the form of the password for some schemes, and so a second may have to be tried.
enum class OtherForm { None, BmpString, NoPassword };

OtherForm otherFormOf(const AlgorithmView& scheme, ByteView password, PasswordForms forms) {
  if (forms == PasswordForms::AsGiven) return OtherForm::None;
  if (isPbes1(scheme)) return OtherForm::BmpString;  // RFC 7292, B.1, which NSS gives to PBES1 as well.
  // To PBKDF2 and scrypt no password is the empty one.
  return password.empty() && !scheme.is(VALUE_PBES2) ? OtherForm::NoPassword : OtherForm::None;
}

/// Of all the forms of the password that decryption may try. Throws unless the scheme is known, allowed, and
/// costs no more than kMaxDerivationWork.
uint64_t boundedWork(const AlgorithmView& scheme, ByteView password, CryptoPolicy policy,
                     PasswordForms forms) {
  const uint64_t work = (kWorkOfDerivation + derivationWork(scheme, policy)) *
                        (otherFormOf(scheme, password, forms) == OtherForm::None ? 1 : 2);
  if (work > kMaxDerivationWork) {
    throw JEXKRYException(CryptoError::InvalidParameters, "derivation work " + std::to_string(work));
  }
  return work;
}

/// PBES1 (RFC 8018, 5.1 and 6.1) with the digest that libcrypto lacks.
CipherContext md2DesCipher(const SaltAndCount& parameters, ByteView password, Direction direction) {
  constexpr size_t kDesKeySize = 8;

  JEXBuffer derived = JEXBuffer::secret(password);
  derived.append(parameters.salt);
  for (uint64_t i = 0; i < parameters.count; ++i) derived = digestOf(Digest::Md2, derived);
  const Owned<EVP_CIPHER, EVP_CIPHER_free> des(EVP_CIPHER_fetch(libraryContext(), "DES-CBC", nullptr));
  return keyedCipher(des.get(), derived.get().first(kDesKeySize), derived.get().subspan(kDesKeySize),
                     direction);
}

/// To the schemes of PKCS #12 no password is not the same as an empty one, which still has its terminator.
CipherContext schemeCipher(ByteView algorithm, std::optional<ByteView> password, Direction direction,
                           CryptoPolicy policy) {
  const AlgorithmView scheme = AlgorithmView::of(algorithm);
  derivationWork(scheme, policy);  // For the checks that come with it.
  const ByteView bytes = password.value_or(ByteView());
  if (scheme.is(VALUE_PBE_MD2_DES_CBC))
    return md2DesCipher(SaltAndCount(scheme.parameters), bytes, direction);

  const uint8_t* next = algorithm.data();
  const Owned<X509_ALGOR, X509_ALGOR_free> decoded(
      d2i_X509_ALGOR(nullptr, &next, static_cast<long>(algorithm.size())));
  if (!decoded) {
    throwIfOutOfMemory();
    throw JEXASNException(AsnStatus::InvalidValue);
  }
  const char* text = !password ? nullptr : bytes.empty() ? "" : asText(bytes).data();
  CipherContext cipher = newCipher();
  require(EVP_PBE_CipherInit_ex(decoded->algorithm, text, static_cast<int>(bytes.size()), decoded->parameter,
                                cipher.get(), direction, libraryContext(), nullptr),
          CryptoError::UnsupportedAlgorithm);
  return cipher;
}

/// The form of RFC 7292, B.1.
JEXBuffer asBmpString(ByteView password) {
  int size = 0;
  uint8_t* text =
      OPENSSL_utf82uni(asText(password).data(), static_cast<int>(password.size()), nullptr, &size);
  if (!text) throwIfOutOfMemory();
  const ScopeExit wipe([&] { OPENSSL_clear_free(text, size); });
  return JEXBuffer::secret({text, static_cast<size_t>(size)});
}

bool isOneSequence(const std::optional<JEXBuffer>& bytes) {
  if (!bytes) return false;
  JEXASNCBuffer reader(*bytes);
  AsnElement element;
  return reader.read(element) == AsnStatus::Ok && element.tag == AsnTag::Sequence && reader.at_end();
}

EncryptedData readEncryptedKeyInfo(ByteView der) {
  JEXASNCBuffer members = membersOf(der);
  EncryptedData parts{JEXBuffer(members.take(AsnTag::Sequence).encoding), members.take_octets()};
  members.expect_end();
  return parts;
}

JEXBuffer encodeEncryptedKeyInfo(const EncryptedData& parts) {
  JEXBuffer der;
  DerWriter writer(der);
  writer.nest(AsnTag::Sequence, [&] {
    writer.add_encoded(parts.algorithm);
    writer.add(AsnTag::OctetString, parts.ciphertext);
  });
  return der;
}

/// One wrong password in 256 leaves a good padding, but none leaves a PrivateKeyInfo.
JEXBuffer checkedPrivateKey(JEXBuffer plaintext) {
  try {
    KeyInfo::ofPrivate(plaintext);
  } catch (const JEXASNException&) {
    throwInvalidPassword();
  }
  return plaintext;
}

template <class Fill>
void addAlgorithm(DerWriter& writer, const Oid& oid, const Fill& addParameters) {
  writer.nest(AsnTag::Sequence, [&] {
    writer.add_oid(oid);
    writer.nest(AsnTag::Sequence, addParameters);
  });
}

/// What a PasswordKey of this salt and count writes.
JEXBuffer pbes2Algorithm(ByteView salt, uint64_t iterations, ByteView iv) {
  JEXBuffer der;
  DerWriter writer(der);
  addAlgorithm(writer, VALUE_PBES2, [&] {
    addAlgorithm(writer, VALUE_PBKDF2, [&] {
      writer.add(AsnTag::OctetString, salt);
      writer.add_integer(static_cast<int64_t>(iterations));
      writer.nest(AsnTag::Sequence, [&] {
        writer.add_oid(VALUE_HMACWithSHA256);
        writer.add_null();
      });
    });
    writer.nest(AsnTag::Sequence, [&] {
      writer.add_oid(VALUE_AES256_CBC);
      writer.add(AsnTag::OctetString, iv);
    });
  });
  return der;
}

/// Empty unless a PasswordKey of this salt and count wrote `algorithm`.
ByteView ivOf(ByteView algorithm, ByteView salt, uint64_t iterations) {
  if (algorithm.size() < kAesBlockSize) return {};
  const ByteView iv = algorithm.last(kAesBlockSize);
  return sameBytes(algorithm, pbes2Algorithm(salt, iterations, iv)) ? iv : ByteView();
}

/// Random bytes that are no secret.
JEXBuffer nonce(size_t size) { return JEXBuffer(JEXKRYUtility::generateRandomData(size).get()); }

}  // namespace

JEXBuffer encryptPrivateKey(Type scheme, ByteView privateKeyInfo, ByteView password,
                            const JEXKRYAlgorithmFactory* factory) {
  const CryptoPolicy policy = policyOf(factory);
  const uint64_t iterations = iterationsFor(scheme, password);
  if (scheme == Type::PBES2) return PasswordKey(password, iterations).encryptPrivateKey(privateKeyInfo);

  EncryptedData parts;
  DerWriter writer(parts.algorithm);
  addAlgorithm(writer, scheme == Type::PBE_MD2_DES_CBC ? VALUE_PBE_MD2_DES_CBC : VALUE_PBE_SHA1_3DES_CBC,
               [&] {
                 writer.add(AsnTag::OctetString, nonce(kOldSaltSize));
                 writer.add_integer(static_cast<int64_t>(iterations));
               });
  const LibcryptoScope scope;
  parts.ciphertext = encrypt(schemeCipher(parts.algorithm, password, kEncrypt, policy), privateKeyInfo);
  return encodeEncryptedKeyInfo(parts);
}

JEXBuffer decryptPrivateKey(ByteView encryptedKeyInfo, ByteView password,
                            const JEXKRYAlgorithmFactory* factory, PasswordForms forms) {
  const EncryptedData parts = readEncryptedKeyInfo(encryptedKeyInfo);
  return checkedPrivateKey(decryptData(parts.algorithm, parts.ciphertext, password, factory, forms));
}

JEXBuffer decryptData(ByteView algorithm, ByteView ciphertext, ByteView password,
                      const JEXKRYAlgorithmFactory* factory, PasswordForms forms) {
  const CryptoPolicy policy = policyOf(factory);
  const AlgorithmView scheme = AlgorithmView::of(algorithm);
  boundedWork(scheme, password, policy, forms);
  const LibcryptoScope scope;
  std::optional<JEXBuffer> plaintext = run(schemeCipher(algorithm, password, kDecrypt, policy), ciphertext);

  // All that programs encrypt is a SEQUENCE, which tells the form of the password that they used.
  const auto alsoTry = [&](std::optional<ByteView> form) {
    std::optional<JEXBuffer> other = run(schemeCipher(algorithm, form, kDecrypt, policy), ciphertext);
    if (isOneSequence(other)) plaintext = std::move(other);
  };
  if (!isOneSequence(plaintext)) {
    const OtherForm other = otherFormOf(scheme, password, forms);
    if (other == OtherForm::BmpString) {
      alsoTry(asBmpString(password));
    } else if (other == OtherForm::NoPassword) {
      alsoTry(std::nullopt);
    }
  }
  if (!plaintext) throwInvalidPassword();
  return std::move(*plaintext);
}

uint64_t decryptionWork(ByteView algorithm, ByteView password, const JEXKRYAlgorithmFactory* factory,
                        PasswordForms forms) {
  const CryptoPolicy policy = policyOf(factory);
  try {
    return boundedWork(AlgorithmView::of(algorithm), password, policy, forms);
  } catch (const JEXASNException&) {
    return 0;
  } catch (const JEXKRYException&) {
    return 0;
  }
}

ByteView schemeOfKey(ByteView encryptedKeyInfo) {
  try {
    return membersOf(encryptedKeyInfo).take(AsnTag::Sequence).encoding;
  } catch (const JEXASNException&) {
    return {};
  }
}

uint64_t pkcs12DerivationWork(int digest, uint64_t iterations, size_t length) {
  const DigestWork& work = workOf(digest);
  return iterations * blocksOf(length, work.size) * work.asDigest;
}

uint64_t md2DesWork(uint64_t iterations) { return kWorkOfDerivation + iterations * workOf(NID_md2).asDigest; }

DerivationBudget::DerivationBudget(size_t bytes) : limit_(limitFor(bytes)) {}

DerivationBudget DerivationBudget::ofParts(size_t parts, uint64_t workOfEach) {
  DerivationBudget budget(0);
  const uint64_t most = std::numeric_limits<uint64_t>::max() - kMaxDerivationWork;
  budget.limit_ += workOfEach != 0 && parts > most / workOfEach ? most : parts * workOfEach;
  return budget;
}

uint64_t DerivationBudget::limitFor(size_t bytes) {
  // In two parts, which no size of file takes beyond 64 bits.
  return kMaxDerivationWork + kWorkOfKiB * (bytes / kBytesOfKiB) +
         kWorkOfKiB * (bytes % kBytesOfKiB) / kBytesOfKiB;
}

void DerivationBudget::spend(uint64_t work) {
  if (work > limit_ - spent_) refuse(spent_ + work);
  spent_ += work;
}

void DerivationBudget::resize(size_t bytes) {
  limit_ = limitFor(bytes);
  if (spent_ > limit_) refuse(spent_);
}

size_t DerivationBudget::bytesBuying(uint64_t work) {
  // No more than kMaxDerivationWork is asked of one part.
  return blocksOf(std::min(work, kMaxDerivationWork) * kBytesOfKiB, kWorkOfKiB);
}

void DerivationBudget::refuse(uint64_t work) const {
  throw JEXKRYException(CryptoError::InvalidParameters, "key derivation of " + std::to_string(work) +
                                                            " beyond the " + std::to_string(limit_) +
                                                            " that the data may ask");
}

PasswordKey::PasswordKey(ByteView password, uint64_t iterations)
    : PasswordKey(password, nonce(kPbes2SaltSize), iterations) {}

PasswordKey::PasswordKey(ByteView password, ByteView salt, uint64_t iterations)
    : password_(JEXBuffer::secret(password)),
      salt_(salt),
      iterations_(iterations),
      key_(pbkdf2Sha256(password, salt, iterations, kAesKeySize)) {}

JEXBuffer PasswordKey::subkey(std::string_view purpose) const {
  Sha256Value value = HmacSha256(key_).of({asBytes(purpose)});
  const ScopeExit wipe([&] { jex_memset(value.data(), 0, value.size()); });
  return JEXBuffer::secret(value);
}

JEXBuffer PasswordKey::encryptPrivateKey(ByteView privateKeyInfo) const {
  return encodeEncryptedKeyInfo(encryptData(privateKeyInfo));
}

EncryptedData PasswordKey::encryptData(ByteView plaintext) const {
  const LibcryptoScope scope;
  const JEXBuffer iv = nonce(kAesBlockSize);
  return {pbes2Algorithm(salt_, iterations_, iv),
          encrypt(keyedCipher(cachedAes256Cbc(), key_, iv, kEncrypt), plaintext)};
}

JEXBuffer PasswordKey::decryptPrivateKey(ByteView encryptedKeyInfo,
                                         const JEXKRYAlgorithmFactory* factory) const {
  const EncryptedData parts = readEncryptedKeyInfo(encryptedKeyInfo);
  return checkedPrivateKey(decryptData(parts.algorithm, parts.ciphertext, factory));
}

JEXBuffer PasswordKey::decryptData(ByteView algorithm, ByteView ciphertext,
                                   const JEXKRYAlgorithmFactory* factory) const {
  const ByteView iv = ivOf(algorithm, salt_, iterations_);
  if (iv.empty()) return jex::decryptData(algorithm, ciphertext, password_, factory);

  const LibcryptoScope scope;
  std::optional<JEXBuffer> plaintext = run(keyedCipher(cachedAes256Cbc(), key_, iv, kDecrypt), ciphertext);
  if (!plaintext) throwInvalidPassword();
  return std::move(*plaintext);
}

bool PasswordKey::isSchemeOf(ByteView encryptedKeyInfo) const {
  return writes(readEncryptedKeyInfo(encryptedKeyInfo).algorithm, salt_, iterations_);
}

bool PasswordKey::writes(ByteView algorithm, ByteView salt, uint64_t iterations) {
  return !ivOf(algorithm, salt, iterations).empty();
}

uint64_t PasswordKey::derivationWork(uint64_t iterations) {
  return kWorkOfDerivation + pbkdf2Work(NID_hmacWithSHA256, iterations, kAesKeySize);
}

namespace JEXKRYUtility {

void getEncryptedPrivateKeyInfo(Type scheme, const JEXASNPrivateKeyInfo& key, ByteView password,
                                JEXASNEncryptedPrivateKeyInfo& encrypted, Factory factory) {
  const JEXBuffer der = JEXASNUtility::getDEREncoding(key);
  // The decryption takes nothing else for a key (checkedPrivateKey()), so nothing else would come back.
  KeyInfo::ofPrivate(der);
  check(encrypted.read_all(encryptPrivateKey(scheme, der, password, factory)));
}

void getPrivateKeyInfo(const JEXASNEncryptedPrivateKeyInfo& encrypted, ByteView password,
                       JEXASNPrivateKeyInfo& key, Factory factory) {
  JEXBuffer scratch;
  check(key.read_all(decryptPrivateKey(encrypted.get_encoding(scratch), password, factory)));
}

}  // namespace JEXKRYUtility
}  // namespace jex
