// Only the old key interface makes a key that needs no provider.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "jexlyr/validation/parsed.h"

#include <openssl/provider.h>
#include <openssl/rsa.h>

#include <chrono>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "jexlyr/crypto/utility.h"

namespace jex {
namespace {

using Status = ValidationStatus;

/// A context without algorithms, and the key of what is decoded in it.
struct EmptyContext {
  EmptyContext() {
    BigNumber modulus(allocated(BN_dup(BN_value_one())));
    BigNumber exponent(allocated(BN_dup(BN_value_one())));
    const Owned<RSA, RSA_free> rsa(allocated(RSA_new()));
    RSA_set0_key(rsa.get(), modulus.release(), exponent.release(), nullptr);
    if (!EVP_PKEY_set1_RSA(standInKey.get(), rsa.get())) throw std::bad_alloc();
  }

  Owned<OSSL_LIB_CTX, OSSL_LIB_CTX_free> context{allocated(OSSL_LIB_CTX_new())};
  Owned<OSSL_PROVIDER, OSSL_PROVIDER_unload> provider{allocated(OSSL_PROVIDER_load(context.get(), "null"))};
  /// libcrypto gives up on a chain in which a certificate has no key. This one verifies nothing.
  Pkey standInKey{allocated(EVP_PKEY_new())};
};

/// Empty contexts for the threads that validate, each in use by one thread at a time. Every decoding looks
/// for a key decoder and for SHA-1 in its context, under write locks, and finds neither; in one shared
/// context the threads would wait on each other there. What a context decoded keeps a pointer to it, so a
/// thread that ends passes its context on, and all of them live as long as the library.
class ContextPool {
 public:
  EmptyContext* take() {
    const std::scoped_lock lock(mutex_);
    if (idle_.empty()) {
      auto made = std::make_unique<EmptyContext>();
      idle_.reserve(all_.size() + 1);
      return all_.emplace_back(std::move(made)).get();
    }
    EmptyContext* context = idle_.back();
    idle_.pop_back();
    return context;
  }

  void giveBack(EmptyContext* context) noexcept {
    const std::scoped_lock lock(mutex_);
    idle_.push_back(context);  // Never allocates: take() reserved room for all of them.
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<EmptyContext>> all_;
  std::vector<EmptyContext*> idle_;
};

struct Keyless {
  /// Shared with the threads, which give their contexts back when they end, unless the library is gone.
  std::shared_ptr<ContextPool> contexts = std::make_shared<ContextPool>();
};

LibcryptoStatic<Keyless> keyless;

/// The context that this thread holds while it lives.
class ThreadContext {
 public:
  ThreadContext() : pool_(keyless->contexts), context_(keyless->contexts->take()) {}
  ThreadContext(const ThreadContext&) = delete;
  ThreadContext& operator=(const ThreadContext&) = delete;
  ~ThreadContext() {
    if (const auto pool = pool_.lock()) pool->giveBack(context_);
  }

  const EmptyContext& get() const { return *context_; }

 private:
  std::weak_ptr<ContextPool> pool_;
  EmptyContext* context_;
};

const EmptyContext& threadContext() {
  thread_local const ThreadContext context;
  return context.get();
}

/// What the validators keep with a record.
struct Facts : CertRecord::Attachment {
  explicit Facts(const CertRecord& record) : names{hashName(record.subject()), hashName(record.issuer())} {}

  NameHashes names;
  SignatureCheck signature;
  mutable std::mutex mutex;  // Guards `decoded`.
  mutable std::shared_ptr<const ParsedCert::Decoded> decoded;
};

const Facts& factsOf(const CertRecord& record) {
  return static_cast<const Facts&>(record.attachment([&] { return std::make_unique<Facts>(record); }));
}

/// Without timegm(), which takes a process-wide lock.
std::optional<time_t> secondsOf(const ASN1_TIME* time) {
  using namespace std::chrono;
  constexpr int kTmBaseYear = 1900;  // tm counts years from it, and months from 0.
  tm parts{};
  if (!time || !ASN1_TIME_to_tm(time, &parts)) return std::nullopt;
  const sys_days date = year(parts.tm_year + kTmBaseYear) / (parts.tm_mon + 1) / parts.tm_mday;
  return (date + hours(parts.tm_hour) + minutes(parts.tm_min) + seconds(parts.tm_sec))
      .time_since_epoch()
      .count();
}

/// Decodes all of `der` into `fresh`, which carries the context. A decoder that fails frees its object.
template <class T, auto Free>
Owned<T, Free> decodeInto(T* fresh, T* (*decoder)(T**, const unsigned char**, long), ByteView der) {
  const uint8_t* position = der.data();
  const bool decoded = decoder(&fresh, &position, static_cast<long>(der.size()));
  Owned<T, Free> object(fresh);
  if (!decoded || position != der.data() + der.size()) object.reset();
  return object;
}

bool hasUnnamedCurve(const X509* certificate) {
  X509_ALGOR* algorithm = nullptr;
  X509_PUBKEY_get0_param(nullptr, nullptr, nullptr, &algorithm, X509_get_X509_PUBKEY(certificate));
  return OBJ_obj2nid(algorithm->algorithm) == NID_X9_62_id_ecPublicKey &&
         (!algorithm->parameter || algorithm->parameter->type != V_ASN1_OBJECT);
}

/// RFC 5280, 4.2. libcrypto notices it only for the extensions that it reads.
bool repeatsAnExtension(const X509* certificate) {
  std::vector<std::string_view> ids;
  for (int i = 0; i < X509_get_ext_count(certificate); ++i) {
    const ASN1_OBJECT* id = X509_EXTENSION_get_object(X509_get_ext(certificate, i));
    ids.push_back(asText({OBJ_get0_data(id), OBJ_length(id)}));
  }
  std::sort(ids.begin(), ids.end());
  return std::adjacent_find(ids.begin(), ids.end()) != ids.end();
}

/// libcrypto reads them in the first policy check that meets the certificate below an anchor, and keeps the
/// result even if memory ran short meanwhile.
void readPolicyExtensions(X509* certificate) {
  const CertificateStack path(allocated(sk_X509_new_null()));
  if (!sk_X509_push(path.get(), certificate) || !sk_X509_push(path.get(), certificate))
    throw std::bad_alloc();
  X509_POLICY_TREE* tree = nullptr;
  int explicitPolicy = 0;
  X509_policy_check(&tree, &explicitPolicy, path.get(), nullptr, 0);
  X509_policy_tree_free(tree);
}

std::shared_ptr<const ParsedCert::Decoded> decodeCertificate(const CertRef& record) {
  const ErrorQueueScope scope;
  const auto refusal = [&](Status status, const char* reason) { return Refusal{status, record, reason}; };

  const EmptyContext& context = threadContext();
  auto owner = decodeInto<X509, X509_free>(allocated(X509_new_ex(context.context.get(), nullptr)), d2i_X509,
                                           record->der());
  X509* x509 = owner.get();
  if (!x509) throw refusal(Status::Malformed, "malformed certificate");
  if (!sameBytes(record->innerSignatureAlgorithm(), record->signatureAlgorithm())) {
    throw refusal(Status::SignatureAlgorithmMismatch, "the two signature algorithms differ");
  }
  if (hasUnnamedCurve(x509)) throw refusal(Status::Malformed, "the EC key does not name its curve");
  if (repeatsAnExtension(x509)) throw refusal(Status::DuplicateExtension, "an extension appears twice");

  const auto from = secondsOf(X509_get0_notBefore(x509));
  const auto until = secondsOf(X509_get0_notAfter(x509));
  if (!from || !until) throw refusal(Status::BadValidityPeriod, "malformed validity period");

  // libcrypto settles the flags now, while there is no key, and so never takes a certificate for self-signed.
  const uint32_t flags = X509_get_extension_flags(x509);
  if (flags & EXFLAG_INVALID) throw refusal(Status::Malformed, "malformed extension");
  if (flags & EXFLAG_CA) readPolicyExtensions(x509);
  if (!X509_set_pubkey(x509, context.standInKey.get())) throw std::bad_alloc();

  auto decoded = std::make_shared<const ParsedCert::Decoded>(ParsedCert::Decoded{
      std::move(owner),
      flags,
      {*from, *until},
      extensionOf<AUTHORITY_KEYID, AUTHORITY_KEYID_free>(x509, NID_authority_key_identifier)});
  throwIfOutOfMemory();  // It would be kept without the extensions that libcrypto failed to read.
  return decoded;
}

}  // namespace

OSSL_LIB_CTX* keylessContext() { return threadContext().context.get(); }

bool SignatureCheck::verifies(ByteView signedObject, const CertRecord& signer,
                              const JEXKRYAlgorithmFactory* factory) const {
  const CryptoPolicy policy = policyOf(factory);
  const ByteView key = signer.subjectPublicKeyInfo();
  {
    const std::scoped_lock lock(mutex_);
    if (policy == policy_ && sameBytes(key, signerKey_)) return true;
  }
  if (!JEXKRYUtility::isSignedBy(signedObject, signer.publicKey(), factory)) return false;

  JEXBuffer copy(key);
  const std::scoped_lock lock(mutex_);
  signerKey_ = std::move(copy);
  policy_ = policy;
  return true;
}

NameHashes nameHashesOf(const CertRecord& record) { return factsOf(record).names; }

ParsedCert::ParsedCert(CertRef record) : record_(std::move(record)) {
  const Facts& facts = factsOf(*record_);
  const std::scoped_lock lock(facts.mutex);
  decoded_ = facts.decoded ? facts.decoded : decodeCertificate(record_);
  // The decoded form is several times the size of the encoding, so only those who issue keep theirs.
  if (isCa() || isSelfIssued()) facts.decoded = decoded_;
}

bool ParsedCert::namesAsIssuer(const ParsedCert& other) const {
  return X509_NAME_cmp(issuer(), other.subject()) == 0 &&
         X509_check_akid(other.x509(), decoded_->authorityKeyId.get()) == X509_V_OK;
}

bool ParsedCert::isSignedBy(const ParsedCert& signer, const JEXKRYAlgorithmFactory* factory) const {
  return factsOf(*record_).signature.verifies(record_->der(), *signer.record_, factory);
}

std::unique_ptr<const ParsedCrl> ParsedCrl::decode(ByteView der) {
  const ErrorQueueScope scope;
  auto parsed = std::make_unique<ParsedCrl>();
  parsed->der_ = der;
  parsed->crl_ = decodeInto<X509_CRL, X509_CRL_free>(allocated(X509_CRL_new_ex(keylessContext(), nullptr)),
                                                     d2i_X509_CRL, der);
  X509_CRL* crl = parsed->x509();
  if (!crl) return nullptr;

  const ASN1_TIME* nextUpdate = X509_CRL_get0_nextUpdate(crl);
  const auto from = secondsOf(X509_CRL_get0_lastUpdate(crl));
  const auto until = nextUpdate ? secondsOf(nextUpdate) : std::numeric_limits<time_t>::max();
  if (!from || !until) return nullptr;
  parsed->validity_ = {*from, *until};
  parsed->number_.reset(
      static_cast<ASN1_INTEGER*>(X509_CRL_get_ext_d2i(crl, NID_crl_number, nullptr, nullptr)));
  parsed->scope_.reset(static_cast<ISSUING_DIST_POINT*>(
      X509_CRL_get_ext_d2i(crl, NID_issuing_distribution_point, nullptr, nullptr)));
  if (parsed->scope_ && !DIST_POINT_set_dpname(parsed->scope_->distpoint, X509_CRL_get_issuer(crl)))
    throw std::bad_alloc();
  // The first look-up would sort the entries, under the eyes of other threads.
  sk_X509_REVOKED_sort(X509_CRL_get_REVOKED(crl));
  throwIfOutOfMemory();
  return parsed;
}

bool ParsedCrl::isNewerThan(const ParsedCrl& other) const {
  return number_ && (!other.number_ || ASN1_INTEGER_cmp(number_.get(), other.number_.get()) > 0);
}

bool ParsedCrl::lists(const ParsedCert& certificate) const {
  X509_REVOKED* entry = nullptr;
  return X509_CRL_get0_by_cert(x509(), &entry, certificate.x509()) != 0;
}

bool ParsedCrl::isSignedBy(const ParsedCert& signer, const JEXKRYAlgorithmFactory* factory) const {
  return X509_NAME_cmp(issuer(), signer.subject()) == 0 &&
         signature_.verifies(der_, *signer.record(), factory);
}

ByteView encodingOf(const X509_NAME* name) {
  const uint8_t* der = nullptr;
  size_t size = 0;
  if (!X509_NAME_get0_der(name, &der, &size)) throw std::bad_alloc();
  return {der, size};
}

}  // namespace jex
