// Certificates and CRLs in libcrypto's form. They hold no real key and cannot check a signature: that is left
// to our provider, which knows algorithms that libcrypto does not. Not for the product to include.
#pragma once

#include <openssl/x509v3.h>

#include <ctime>
#include <mutex>
#include <optional>
#include <tuple>

#include "jexlyr/crypto/factory.h"
#include "jexlyr/crypto/libcrypto.h"
#include "jexlyr/crypto/library.h"
#include "jexlyr/store/cert_record.h"
#include "jexlyr/validation/name_hash.h"

namespace jex {

inline void freeCertificateStack(STACK_OF(X509) * stack) { sk_X509_free(stack); }
/// It does not own its certificates.
using CertificateStack = Owned<STACK_OF(X509), freeCertificateStack>;

/// Holds libcrypto's objects at namespace scope, from their first use until the library is unloaded.
template <class T>
class LibcryptoStatic : JEXLYRGlobal {
 public:
  /// After the host's own OPENSSL_cleanup(), nothing of libcrypto's may be touched.
  ~LibcryptoStatic() {
    if (!OPENSSL_init_crypto(0, nullptr)) std::ignore = object_.release();
  }

  const T* operator->() {
    std::call_once(made_, [this] { object_ = std::make_unique<const T>(); });
    return object_.get();
  }

 private:
  std::once_flag made_;
  std::unique_ptr<const T> object_;
};

/// A context without algorithms, this thread's own. Under it libcrypto gives up at once on decoding a key,
/// which otherwise costs more than all the rest of a validation, and its look-ups wait on no other thread.
OSSL_LIB_CTX* keylessContext();

/// Keeps libcrypto's errors from the host, and leaves the default context alone: data sources run inside it.
struct ErrorQueueScope : LibcryptoScope {
  ErrorQueueScope() : LibcryptoScope(nullptr) {}
};

struct Refusal {
  ValidationStatus status;
  CertRef certificate;  ///< The one at fault.
  const char* reason;
};

/// Both ends are included.
struct Period {
  time_t from;
  time_t until;

  ValidationStatus statusAt(time_t time) const {
    if (time < from) return ValidationStatus::NotYetValid;
    return time > until ? ValidationStatus::Expired : ValidationStatus::Valid;
  }
};

/// Checks the signature of one certificate or CRL, and remembers the key that last verified it.
class SignatureCheck {
 public:
  bool verifies(ByteView signedObject, const CertRecord& signer, const JEXKRYAlgorithmFactory* factory) const;

 private:
  mutable std::mutex mutex_;
  mutable JEXBuffer signerKey_;
  mutable CryptoPolicy policy_ = CryptoPolicy::Plain;
};

struct NameHashes {
  NameHash subject;
  NameHash issuer;
};

/// Worked out once for each record.
NameHashes nameHashesOf(const CertRecord& record);

/// A record together with its decoded form. Copies are cheap.
class ParsedCert {
 public:
  /// Throws a Refusal for a certificate that is malformed, whatever chain it may stand in.
  explicit ParsedCert(CertRef record);

  const CertRef& record() const { return record_; }
  /// Shared between threads: never change it.
  X509* x509() const { return decoded_->x509.get(); }
  const X509_NAME* subject() const { return X509_get_subject_name(x509()); }
  const X509_NAME* issuer() const { return X509_get_issuer_name(x509()); }
  Period validity() const { return decoded_->validity; }

  bool hasBasicConstraints() const { return decoded_->flags & EXFLAG_BCONS; }
  bool isCa() const { return decoded_->flags & EXFLAG_CA; }
  bool isSelfIssued() const { return decoded_->flags & EXFLAG_SI; }
  bool isSelfSigned(const JEXKRYAlgorithmFactory* factory) const {
    return isSelfIssued() && record_->isSelfSigned(factory);
  }

  /// Whether its issuer name and authority key identifier point to `other`.
  bool namesAsIssuer(const ParsedCert& other) const;
  bool isSignedBy(const ParsedCert& signer, const JEXKRYAlgorithmFactory* factory) const;

  friend bool operator==(const ParsedCert& a, const ParsedCert& b) {
    return sameBytes(a.record_->der(), b.record_->der());
  }

  struct Decoded {
    Owned<X509, X509_free> x509;
    uint32_t flags;
    Period validity;
    Owned<AUTHORITY_KEYID, AUTHORITY_KEYID_free> authorityKeyId;  ///< May be null.
  };

 private:
  CertRef record_;
  std::shared_ptr<const Decoded> decoded_;
};

class ParsedCrl {
 public:
  /// Null for a CRL that is malformed. `der` outlives the result.
  static std::unique_ptr<const ParsedCrl> decode(ByteView der);

  /// Shared between threads: never change it.
  X509_CRL* x509() const { return crl_.get(); }
  const X509_NAME* issuer() const { return X509_CRL_get_issuer(x509()); }
  Period validity() const { return validity_; }
  bool isDelta() const { return X509_CRL_get_ext_by_NID(x509(), NID_delta_crl, -1) >= 0; }
  bool isForSomeReasons() const { return scope_ && scope_->onlysomereasons; }
  /// By CRL number; a CRL without one is the older.
  bool isNewerThan(const ParsedCrl& other) const;

  bool lists(const ParsedCert& certificate) const;
  bool isSignedBy(const ParsedCert& signer, const JEXKRYAlgorithmFactory* factory) const;
  /// Whether its scope takes the certificate in (RFC 5280, 6.3.3 b), as libcrypto judges it, and also where a
  /// certificate without distribution points has the one that the RFC assumes. One limited to some reasons
  /// covers it too, in part. In crl_scope.cpp.
  bool covers(const ParsedCert& certificate, bool indirectCrls) const;

 private:
  ByteView der_;
  Owned<X509_CRL, X509_CRL_free> crl_;
  Owned<ASN1_INTEGER, ASN1_INTEGER_free> number_;
  /// The issuingDistributionPoint, with a relative name completed. Null when there is none, and when it is
  /// malformed or repeated: the CRL then counts as a full one, and is never passed over for its scope.
  Owned<ISSUING_DIST_POINT, ISSUING_DIST_POINT_free> scope_;
  Period validity_{};
  SignatureCheck signature_;
};

ByteView encodingOf(const X509_NAME* name);

/// A decoded extension, or null when it is absent or malformed.
template <class Extension, auto Free>
Owned<Extension, Free> extensionOf(const X509* certificate, int nid) {
  return Owned<Extension, Free>(
      static_cast<Extension*>(X509_get_ext_d2i(certificate, nid, nullptr, nullptr)));
}

}  // namespace jex
