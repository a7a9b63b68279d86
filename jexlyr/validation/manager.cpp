/*
 * Answers one request for a chain by running a path search for each validator in turn until one
 * succeeds. A search that fails throws a Refusal, which JEXValidator::getChain() turns into a
 * status and into the texts of its method. The validators of a request share one Inquiry. The
 * intermediates of an accepted chain are remembered for later requests.
 */
#include "jexlyr/validation/manager.h"

#include "asn1/name.h"
#include "asn1/utility.h"
#include "asn1/x509.h"
#include "jexlyr/store/data_store.h"
#include "jexlyr/validation/path_search.h"

namespace jex {
namespace {

using Status = ValidationStatus;

ValidatedChain search(const JEXVALMethod& method, Inquiry& inquiry) {
  try {
    const Path path = PathSearch(method, inquiry).findPath();
    ValidatedChain chain{Status::Valid};
    // The path starts at the end entity, so it is walked backwards to put the anchor first.
    for (auto link = path.rbegin(); link != path.rend(); ++link) chain.certificates.push_back(link->record());
    return chain;
  } catch (const JEXASNException&) {
    // The exception is not asked which link it arose at, so this refusal and the next two name the
    // certificate of the inquiry.
    throw Refusal{Status::Malformed, inquiry.certificate(), "a key of the chain is malformed"};
  } catch (const JEXKRYException&) {
    throw Refusal{Status::Crypto, inquiry.certificate(), "signatures cannot be checked"};
  } catch (const JEXException&) {
    throw Refusal{Status::Database, inquiry.certificate(), "a source of certificates cannot be read"};
  }
}

}  // namespace

// Short of memory, libcrypto skips checks and takes equal names for different ones, so neither verdict
// counts.
ValidatedChain JEXValidator::getChain(Inquiry& inquiry) {
  const ErrorQueueScope scope;
  try {
    ValidatedChain chain = search(method_, inquiry);
    throwIfOutOfMemory();
    return chain;
  } catch (const Refusal& refusal) {
    throwIfOutOfMemory();
    // Success leaves these texts alone, so those of an earlier refusal stay until forgetRefusal()
    // clears them.
    method_.text = JEXUtility::subjectText(*refusal.certificate);
    method_.message = method_.text + ": " + refusal.reason;
    return {refusal.status};
  }
}

void JEXValidator::forgetRefusal() {
  method_.text.clear();
  method_.message.clear();
}

// The C library also leaves ENOMEM when it finds memory at its second attempt, which must not fail a chain.
ValidatedChain JEXVALManager::getChain(const CertRef& certificate, std::span<const CertRef> extras) {
  try {
    return askValidators(certificate, extras);
  } catch (const std::bad_alloc&) {
    // Starts over with a new Inquiry and the first validator; a second bad_alloc reaches the
    // caller.
    return askValidators(certificate, extras);
  }
}

ValidatedChain JEXVALManager::askValidators(const CertRef& certificate, std::span<const CertRef> extras) {
  const std::vector<CertRef> knownExtras = recentIssuers_->recall(extras);
  Inquiry inquiry(certificate, knownExtras);
  // The first refusal stands until a method that accepts anchors without basic constraints refuses
  // too. If PKIX says Expired and then X509 says Revoked, the answer is Revoked.
  std::optional<Status> refusal;
  for (JEXValidator& validator : validators_) {
    ValidatedChain chain = validator.getChain(inquiry);
    if (chain.status == Status::Valid) {
      for (JEXValidator& each : validators_) each.forgetRefusal();
      // Skips the anchor and the end entity: of four certificates, those at 1 and 2 are kept.
      // Adding to i, instead of subtracting from the unsigned size, also keeps an empty chain from
      // wrapping around.
      for (size_t i = 1; i + 1 < chain.certificates.size(); ++i)
        recentIssuers_->remember(chain.certificates[i]);
      return chain;
    }
    // What the lenient method refuses is wrong by any standard.
    if (!refusal || !validator.getMethod().anchorNeedsBasicConstraints) refusal = chain.status;
  }
  // Failed remains only for a manager without validators.
  return {refusal.value_or(Status::Failed)};
}

JEXString JEXUtility::subjectText(const CertRecord& certificate) {
  try {
    JEXASNx500Name subject;
    check(subject.read_all(certificate.subject()));
    return JEXASNUtility::getRFC2253String(subject);
  } catch (const JEXASNException&) {
    return "#" + binaryToHexString(certificate.subject());
  }
}

std::optional<InitialPolicy> JEXUtility::FindInitialPolicyCert(const JEXDataStore& store,
                                                               std::string_view label) {
  const auto item = findItem(store, label, {ItemKind::KeyCert, ItemKind::Cert});
  if (!item) return std::nullopt;

  JEXASNx509Certificate certificate;
  item->getCertificate(certificate);
  const auto* extension = JEXASNUtility::getExtension(certificate.tbsCertificate.extensions.value,
                                                      JEXASNOID::VALUE_CertificatePolicies);
  InitialPolicy policy;
  // Empty, unlike nullopt, means that the certificate exists but demands no policy.
  if (!extension) return policy;
  try {
    JEXASNCBuffer policies = JEXASNCBuffer(extension->extnValue.get_value()).enter();
    do {
      JEXASNObjectID id;
      // Only the identifier that opens each entry is read; qualifiers after it are ignored.
      check(id.read_all(policies.enter().take().encoding));
      policy.push_back(id.display());
    } while (!policies.at_end());
  } catch (const JEXASNException&) {
    throw JEXVALException(Status::BadAcceptablePolicies, subjectText(*item->certificate()));
  }
  return policy;
}

}  // namespace jex
