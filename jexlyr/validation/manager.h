// Validation methods, the validators made from them, and the manager that asks those in turn. One thread at a
// time uses a manager.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/error_numbers.h"
#include "base/text.h"
#include "jexlyr/validation/data_source.h"
#include "jexlyr/validation/recent_issuers.h"

namespace jex {

class Inquiry;

/// The dotted identifiers of the certificate policies of which a chain must carry one. None demands nothing.
using InitialPolicy = std::vector<JEXString>;

/// The rules and the sources of a validator, and what its latest validation left behind.
class JEXVALMethod {
 public:
  struct PKIX;  ///< RFC 5280.
  struct X509;  ///< The same, but it also accepts an anchor without basic constraints.

  struct Sources {
    /// The anchors are the self-signed certificates of these. Where there is no source at all, they are those
    /// of `certificates`, and a self-signed certificate needs no anchor.
    SourceSet trust;
    SourceSet certificates;
    SourceSet revocation;
  };

  struct Options {
    bool policies = true;
    bool indirectCrls = true;
    bool deltaCrls = true;
  };

  using Factory = std::shared_ptr<const JEXKRYAlgorithmFactory>;

  Sources sources;
  Factory factory;  ///< Checks every signature.
  bool anchorNeedsBasicConstraints;
  Options options = {};
  InitialPolicy initialPolicy = {};

  // Both are empty unless the latest validation was refused.
  JEXString text = {};     ///< The subject of the certificate at fault.
  JEXString message = {};  ///< That subject, and what is wrong.
};

struct JEXVALMethod::PKIX : JEXVALMethod {
  PKIX(Sources from, Factory with) : JEXVALMethod{std::move(from), std::move(with), true} {}
};

struct JEXVALMethod::X509 : JEXVALMethod {
  X509(Sources from, Factory with) : JEXVALMethod{std::move(from), std::move(with), false} {}
};

struct ValidatedChain {
  ValidationStatus status;
  /// From the anchor to the end entity; empty unless the status is Valid.
  std::vector<CertRef> certificates = {};
};

class JEXValidator {
 public:
  static JEXValidator create(JEXVALMethod method) { return JEXValidator(std::move(method)); }

  JEXVALMethod& getMethod() { return method_; }
  const JEXVALMethod& getMethod() const { return method_; }

 private:
  friend class JEXVALManager;

  explicit JEXValidator(JEXVALMethod method) : method_(std::move(method)) {}
  ValidatedChain getChain(Inquiry& inquiry);
  void forgetRefusal();

  JEXVALMethod method_;
};

/// Accepts what any of its validators accepts, so without one it accepts nothing. Of their refusals it
/// reports that of the X.509 method, where it has one.
class JEXVALManager {
 public:
  explicit JEXVALManager(std::vector<JEXValidator> validators) : validators_(std::move(validators)) {}

  /// A manager with the same sources and settings, and messages of its own.
  JEXVALManager duplicate() const { return *this; }
  std::span<JEXValidator> getValidators() { return validators_; }

  /// Looks for a chain that is valid now. `extras` may serve as its links, never as its anchor. Throws only
  /// when memory is short.
  ValidatedChain getChain(const CertRef& certificate, std::span<const CertRef> extras = {});
  ValidationStatus validate(const CertRef& certificate, std::span<const CertRef> extras = {}) {
    return getChain(certificate, extras).status;
  }

 private:
  ValidatedChain askValidators(const CertRef& certificate, std::span<const CertRef> extras);

  std::vector<JEXValidator> validators_;
  std::shared_ptr<RecentIssuers> recentIssuers_ = std::make_shared<RecentIssuers>();
};

namespace JEXUtility {

/// The RFC 2253 text of the subject, for messages; hexadecimal if it is malformed.
JEXString subjectText(const CertRecord& certificate);

/// The policies of the certificate under the label; nothing when there is no such certificate. Throws
/// ValidationStatus::BadAcceptablePolicies when they cannot be read.
std::optional<InitialPolicy> FindInitialPolicyCert(const JEXDataStore& store, std::string_view label);

}  // namespace JEXUtility
}  // namespace jex
