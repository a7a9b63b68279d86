#include "jexlyr/validation/path_check.h"

#include <exception>

namespace jex {
namespace {

using Status = ValidationStatus;

Status statusOf(int error) {
  switch (error) {
    case X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION:
    case X509_V_ERR_UNHANDLED_CRITICAL_CRL_EXTENSION:
    case X509_V_ERR_PROXY_CERTIFICATES_NOT_ALLOWED: return Status::UnknownCriticalExtension;
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_KEYUSAGE_NO_CRL_SIGN: return Status::IssuerNotCa;
    case X509_V_ERR_PATH_LENGTH_EXCEEDED: return Status::PathLengthExceeded;
    case X509_V_ERR_CERT_REVOKED: return Status::Revoked;
    case X509_V_ERR_CRL_NOT_YET_VALID: return Status::NotYetValid;
    case X509_V_ERR_CRL_HAS_EXPIRED: return Status::Expired;
    case X509_V_ERR_UNABLE_TO_GET_CRL:
    case X509_V_ERR_DIFFERENT_CRL_SCOPE: return Status::DistributionPointsDiffer;
    case X509_V_ERR_ERROR_IN_CRL_LAST_UPDATE_FIELD:
    case X509_V_ERR_ERROR_IN_CRL_NEXT_UPDATE_FIELD:
    case X509_V_ERR_INVALID_EXTENSION: return Status::Malformed;
    case X509_V_ERR_PERMITTED_VIOLATION:
    case X509_V_ERR_UNSUPPORTED_NAME_SYNTAX: return Status::NameNotPermitted;
    case X509_V_ERR_EXCLUDED_VIOLATION: return Status::NameExcluded;
    case X509_V_ERR_SUBTREE_MINMAX:
    case X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE:
    case X509_V_ERR_UNSUPPORTED_CONSTRAINT_SYNTAX: return Status::UnsupportedNameConstraint;
    case X509_V_ERR_INVALID_POLICY_EXTENSION: return Status::BadCertPolicies;
    case X509_V_ERR_NO_EXPLICIT_POLICY: return Status::PoliciesNotAcceptable;
    default: return Status::Failed;
  }
}

using StoreContext = Owned<X509_STORE_CTX, X509_STORE_CTX_free>;

void freeCrlStack(STACK_OF(X509_CRL) * stack) { sk_X509_CRL_pop_free(stack, X509_CRL_free); }

/// One run of X509_verify_cert(). libcrypto searches for nothing and verifies no signature: the hooks feed it
/// the path and the CRLs, and forgive those complaints that only come from this.
class PathCheck {
 public:
  PathCheck(const PathToCheck& subject, const JEXVALMethod& method)
      : subject_(subject), path_(subject.path), method_(method) {}

  std::optional<Refusal> run() {
    const StoreContext context(allocated(X509_STORE_CTX_new_ex(keylessContext(), nullptr)));
    if (!X509_STORE_CTX_init(context.get(), hooks->store.get(), path_.front().x509(), nullptr) ||
        !X509_STORE_CTX_set_app_data(context.get(), this)) {
      throw std::bad_alloc();
    }
    setParameters(X509_STORE_CTX_get0_param(context.get()));

    const bool accepted = X509_verify_cert(context.get()) > 0;
    if (exception_) std::rethrow_exception(exception_);
    if (refusal_) return refusal_;
    if (accepted && sawWholePath_) return std::nullopt;
    if (X509_STORE_CTX_get_error(context.get()) == X509_V_ERR_OUT_OF_MEM) throw std::bad_alloc();
    return Refusal{Status::Failed, path_.front().record(), "the path cannot be checked"};
  }

 private:
  /// A store that holds nothing but the hooks.
  struct Hooks {
    Hooks() {
      const StoreContext plain(allocated(X509_STORE_CTX_new()));
      if (!X509_STORE_CTX_init(plain.get(), nullptr, nullptr, nullptr)) throw std::bad_alloc();
      defaultCheckCrl = X509_STORE_CTX_get_check_crl(plain.get());

      X509_STORE_set_get_issuer(store.get(), [](X509** issuer, X509_STORE_CTX* context, X509* certificate) {
        return enter(context, -1, [&](PathCheck& self) { return self.getIssuer(certificate, issuer); });
      });
      X509_STORE_set_verify(store.get(), [](X509_STORE_CTX* context) {
        return enter(context, 0, [&](PathCheck& self) { return self.verify(context); });
      });
      X509_STORE_set_lookup_crls(store.get(), [](const X509_STORE_CTX* context, const X509_NAME*) {
        return enter<STACK_OF(X509_CRL)*>(context, nullptr, [&](PathCheck& self) {
          return self.lookUpCrls(const_cast<X509_STORE_CTX*>(context));
        });
      });
      X509_STORE_set_check_crl(store.get(), [](X509_STORE_CTX* context, X509_CRL* crl) {
        return enter(context, 0, [&](PathCheck& self) { return self.checkCrl(context, crl); });
      });
      X509_STORE_set_verify_cb(store.get(), [](int ok, X509_STORE_CTX* context) {
        return ok ? ok : enter(context, 0, [&](PathCheck& self) { return self.onError(context); });
      });
    }

    Owned<X509_STORE, X509_STORE_free> store{allocated(X509_STORE_new())};
    X509_STORE_CTX_check_crl_fn defaultCheckCrl;
  };

  static inline LibcryptoStatic<Hooks> hooks;

  /// Keeps exceptions from passing through libcrypto. The context that libcrypto makes for the path of a
  /// CRL's signer has no PathCheck, and so fails at once.
  template <class Result, class Hook>
  static Result enter(const X509_STORE_CTX* context, Result failure, Hook hook) noexcept {
    auto* self = static_cast<PathCheck*>(X509_STORE_CTX_get_app_data(context));
    if (!self) return failure;
    try {
      return hook(*self);
    } catch (...) {
      self->exception_ = std::current_exception();
      return failure;
    }
  }

  void setParameters(X509_VERIFY_PARAM* parameters) const {
    unsigned long flags = 0;
    const auto hasCrls = [](const RevocationEvidence& evidence) { return !evidence.crls.empty(); };
    if (std::any_of(subject_.evidence.begin(), subject_.evidence.end(), hasCrls)) {
      flags |= X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL;
    }
    if (method_.options.indirectCrls) flags |= X509_V_FLAG_EXTENDED_CRL_SUPPORT;
    if (method_.options.deltaCrls) flags |= X509_V_FLAG_USE_DELTAS;
    if (method_.options.policies) {
      flags |= X509_V_FLAG_POLICY_CHECK;
      if (subject_.initialPolicy.empty()) {
        addPolicy(parameters, OBJ_nid2obj(NID_any_policy));
      } else {
        flags |= X509_V_FLAG_EXPLICIT_POLICY;
        for (const JEXString& policy : subject_.initialPolicy)
          addPolicy(parameters, OBJ_txt2obj(policy.c_str(), 1));
      }
    }
    X509_VERIFY_PARAM_set_flags(parameters, flags);
    X509_VERIFY_PARAM_set_time(parameters, subject_.now);
  }

  static void addPolicy(X509_VERIFY_PARAM* parameters, ASN1_OBJECT* id) {
    Owned<ASN1_OBJECT, ASN1_OBJECT_free> policy(allocated(id));
    if (!X509_VERIFY_PARAM_add0_policy(parameters, policy.get())) throw std::bad_alloc();
    std::ignore = policy.release();
  }

  static size_t depthOf(const X509_STORE_CTX* context) {
    return static_cast<size_t>(std::max(X509_STORE_CTX_get_error_depth(context), 0));
  }

  int refuse(const X509_STORE_CTX* context, Status status, const char* reason) {
    if (!refusal_) refusal_ = Refusal{status, path_.at(depthOf(context)).record(), reason};
    return 0;
  }

  int getIssuer(const X509* certificate, X509** issuer) const {
    for (size_t i = 0; i + 1 < path_.size(); ++i) {
      if (path_[i].x509() != certificate) continue;
      *issuer = path_[i + 1].x509();
      return X509_up_ref(*issuer) ? 1 : -1;
    }
    return 0;
  }

  /// In the place of libcrypto's signature checks: makes sure that what it judges is the path that we
  /// verified.
  int verify(const X509_STORE_CTX* context) {
    const STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(context);
    if (sk_X509_num(chain) != static_cast<int>(path_.size())) return 0;
    for (size_t i = 0; i < path_.size(); ++i) {
      if (sk_X509_value(chain, static_cast<int>(i)) != path_[i].x509()) return 0;
    }
    sawWholePath_ = true;
    return 1;
  }

  STACK_OF(X509_CRL) * lookUpCrls(X509_STORE_CTX* context) {
    const RevocationEvidence& evidence = subject_.evidence.at(depthOf(context));

    // It is among the untrusted certificates that libcrypto looks for a signer outside the path.
    signers_.reset(allocated(sk_X509_new_null()));
    X509_STORE_CTX_set0_untrusted(context, signers_.get());
    for (const ParsedCert& signer : evidence.signers) {
      if (!sk_X509_push(signers_.get(), signer.x509())) throw std::bad_alloc();
    }

    Owned<STACK_OF(X509_CRL), freeCrlStack> crls(allocated(sk_X509_CRL_new_null()));
    for (const ParsedCrl* crl : evidence.crls) {
      if (!sk_X509_CRL_push(crls.get(), crl->x509())) throw std::bad_alloc();
      X509_CRL_up_ref(crl->x509());
    }
    return crls.release();
  }

  /// Runs for a delta CRL as well, whose dates libcrypto leaves unchecked, and which its error callback
  /// cannot tell from the base.
  int checkCrl(X509_STORE_CTX* context, X509_CRL* x509) {
    const ErrorQueueScope
        scope;  // Complaints about the stand-in key must not pile up and push the host's out.
    if (hooks->defaultCheckCrl(context, x509) <= 0) return 0;

    const RevocationEvidence& evidence = subject_.evidence.at(depthOf(context));
    const auto crl = std::find_if(evidence.crls.begin(), evidence.crls.end(),
                                  [&](const ParsedCrl* candidate) { return candidate->x509() == x509; });
    const X509* signerX509 = X509_STORE_CTX_get0_current_issuer(context);
    const ParsedCert* signer = find(path_, signerX509);
    if (!signer) signer = find(evidence.signers, signerX509);
    if (crl == evidence.crls.end() || !signer || !(*crl)->isSignedBy(*signer, method_.factory.get())) {
      return refuse(context, Status::BadSignature, "CRL signature failure");
    }

    const Status dates = (*crl)->validity().statusAt(subject_.now);
    return (*crl)->isDelta() && dates != Status::Valid
               ? refuse(context, dates, "the delta CRL is not current")
               : 1;
  }

  static const ParsedCert* find(const std::vector<ParsedCert>& certificates, const X509* x509) {
    const auto found = std::find_if(certificates.begin(), certificates.end(),
                                    [&](const ParsedCert& candidate) { return candidate.x509() == x509; });
    return found == certificates.end() ? nullptr : &*found;
  }

  /// Answers 1 to go on.
  int onError(const X509_STORE_CTX* context) {
    const int error = X509_STORE_CTX_get_error(context);
    const size_t depth = depthOf(context);
    const bool atAnchor = depth + 1 == path_.size();
    switch (error) {
      case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
      case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        // An anchor is not marked as one: its decoded form is shared with validators that do not trust it.
        if (atAnchor) return 1;
        break;
      case X509_V_ERR_INVALID_CA:
        if (atAnchor && mayIssueWithoutBasicConstraints(path_.back())) return 1;
        break;
      case X509_V_ERR_DIFFERENT_CRL_SCOPE:
        // A CRL that covers the certificate where libcrypto judges otherwise. libcrypto goes on to read it,
        // and then finds that it has covered no reasons.
        if (const ParsedCrl* crl = coveringCrl(context)) {
          if (!crl->isForSomeReasons()) coveredWholeAt_ = depth;
          return 1;
        }
        break;
      case X509_V_ERR_UNABLE_TO_GET_CRL:
        if (subject_.evidence.at(depth).crls.empty() || coveredWholeAt_ == depth) return 1;
        if (subject_.evidence.at(depth).hasCrlOfUnknownSigner) {
          return refuse(context, Status::BadSignature, "no valid certificate signed the CRL");
        }
        return refuse(context, statusOf(error), "the CRLs at hand do not cover the certificate");
      case X509_V_ERR_CRL_SIGNATURE_FAILURE:      // checkCrl() goes on to verify it with the real key.
      case X509_V_ERR_CRL_PATH_VALIDATION_ERROR:  // The signers of the evidence are validated already.
        return 1;
      default: break;
    }
    return refuse(context, statusOf(error), X509_verify_cert_error_string(error));
  }

  /// The CRL that libcrypto judges, if it is one of those that cover the certificate.
  const ParsedCrl* coveringCrl(const X509_STORE_CTX* context) const {
    const X509_CRL* current = X509_STORE_CTX_get0_current_crl(context);
    const auto& covering = subject_.evidence.at(depthOf(context)).covering;
    const auto found = std::find_if(covering.begin(), covering.end(),
                                    [&](const ParsedCrl* crl) { return current && crl->x509() == current; });
    return found == covering.end() ? nullptr : *found;
  }

  bool mayIssueWithoutBasicConstraints(const ParsedCert& anchor) const {
    return !method_.anchorNeedsBasicConstraints && !anchor.hasBasicConstraints() &&
           (X509_get_key_usage(anchor.x509()) & KU_KEY_CERT_SIGN);
  }

  const PathToCheck& subject_;
  const Path& path_;
  const JEXVALMethod& method_;
  CertificateStack signers_;
  bool sawWholePath_ = false;
  /// Of the certificate at this depth, libcrypto has read a CRL of all reasons that covers it.
  std::optional<size_t> coveredWholeAt_;
  std::optional<Refusal> refusal_;
  std::exception_ptr exception_;
};

}  // namespace

std::optional<Refusal> checkPath(const PathToCheck& subject, const JEXVALMethod& method) {
  const Path& path = subject.path;
  for (auto certificate = path.rbegin(); certificate != path.rend(); ++certificate) {
    const Status dates = certificate->validity().statusAt(subject.now);
    if (dates == Status::Valid) continue;
    return Refusal{dates, certificate->record(),
                   dates == Status::Expired ? "certificate has expired" : "certificate is not yet valid"};
  }
  // libcrypto would be content with a key usage.
  if (method.anchorNeedsBasicConstraints && path.size() > 1 && !path.back().hasBasicConstraints()) {
    return Refusal{Status::IssuerNotCa, path.back().record(), "the anchor has no basic constraints"};
  }
  return PathCheck(subject, method).run();
}

}  // namespace jex
