#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "base/buffer.h"
#include "jexlyr/store/attachable.h"

namespace jex {

class JEXKRYAlgorithmFactory;
class JEXKRYKey;

/// One certificate, immutable and shared by the stores, items and validators of any thread. It knows where
/// its fields lie, and keeps what is costly to work out, so that nothing is decoded or verified twice: the
/// validators keep theirs as its attachment.
class CertRecord : public Attachable {
 public:
  /// Copies the certificate and finds its fields; JEXASNException when they are not there. What lies inside
  /// the fields is not checked.
  static std::shared_ptr<const CertRecord> fromDer(ByteView der);

  // Whole encodings, with tag and length.
  ByteView der() const { return der_; }
  ByteView tbsCertificate() const { return tbsCertificate_; }
  ByteView serialNumber() const { return serialNumber_; }
  ByteView innerSignatureAlgorithm() const { return innerSignatureAlgorithm_; }
  ByteView issuer() const { return issuer_; }
  ByteView subject() const { return subject_; }
  ByteView subjectPublicKeyInfo() const { return subjectPublicKeyInfo_; }
  ByteView signatureAlgorithm() const { return signatureAlgorithm_; }

  /// Made on first use.
  const JEXKRYKey& publicKey() const;

  /// As JEXKRYUtility::isSelfSigned(), but the signature is verified only once.
  bool isSelfSigned(const JEXKRYAlgorithmFactory* factory) const;

  explicit CertRecord(ByteView der);

 private:
  enum class Verdict : uint8_t { Unknown, SelfSigned, NotSelfSigned };

  JEXBuffer der_;
  ByteView tbsCertificate_, serialNumber_, innerSignatureAlgorithm_, issuer_, subject_, subjectPublicKeyInfo_,
      signatureAlgorithm_, signatureValue_;

  mutable std::atomic<Verdict> verdict_ = Verdict::Unknown;
  mutable std::atomic<Verdict> fipsVerdict_ = Verdict::Unknown;
  mutable std::shared_ptr<const JEXKRYKey> publicKey_;  // Guarded by mutex() until it is set.
};

using CertRef = std::shared_ptr<const CertRecord>;

}  // namespace jex
