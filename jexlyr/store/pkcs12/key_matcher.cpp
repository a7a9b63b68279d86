/*
 * Decides which private key belongs to which certificate, taking the attributes of bags as hints
 * that the key itself must bear out. The constructor groups the keys by form and attributes.
 * pair() lets each claim take a key in turn, then makes a second round for those that wrong
 * attributes led astray. Both rounds rest on ownersOf(), which remembers the certificates of a key
 * until pair() ends, so that a key is decrypted at most once for each call.
 */
#include "jexlyr/store/pkcs12/key_matcher.h"

#include "base/trace.h"
#include "jexlyr/crypto/utility.h"

namespace jex::pkcs12 {
namespace {

/// Nothing for a key that does not decrypt or cannot be read, which is then nobody's pair.
template <class GetKey>
std::optional<JEXString> fingerprintOf(GetKey getKey) {
  try {
    return JEXString(asText(JEXKRYUtility::getPairFingerprint(getKey())));
  } catch (const JEXException& failure) {
    traceValue("A key cannot be paired, error", failure.getError().value());
    return std::nullopt;
  }
}

JEXString publicKeyOf(const CertRecord& certificate) {
  return JEXString(asText(certificate.subjectPublicKeyInfo()));
}

// Compares the same bytes that publicKeyOf() uses as an index key, so matches() and a look-up by
// public key agree.
bool haveOneKey(const CertRecord& a, const CertRecord& b) {
  return sameBytes(a.subjectPublicKeyInfo(), b.subjectPublicKeyInfo());
}

}  // namespace

KeyMatcher::KeyMatcher(std::vector<Key> keys, const JEXKRYAlgorithmFactory* factory)
    : keys_(std::move(keys)), verdicts_(keys_.size()), factory_(factory) {
  // The groups keep pointers into keys_, which must not grow or be reordered from here on.
  for (Key& key : keys_) {
    const auto keyId = key.bag->attributes.localKeyId();
    const auto name = key.bag->attributes.friendlyName();
    // Group 0 has neither attribute, 1 a name only, 2 a key identifier only, and 3 both.
    Group& group = (key.bag->isShrouded() ? shrouded_ : clear_)[(keyId ? 2 : 0) + (name ? 1 : 0)];
    group.keys.push_back(&key);
    if (keyId) group.byKeyId[*keyId].keys.push_back(&key);
    if (name) group.byName[*name].keys.push_back(&key);
  }
}

std::vector<const KeyMatcher::Key*> KeyMatcher::pair(std::span<const Claim> claims) {
  claims_ = claims;
  std::vector<const Key*> keys(claims.size());
  std::vector<bool> misled(claims.size());
  // The order of the claims matters: a key that one takes is lost to the later ones, unless they
  // may share.
  for (size_t i = 0; i < claims.size(); ++i) {
    bool wasMisled = false;
    keys[i] = take(claims[i], wasMisled);
    misled[i] = wasMisled;
  }
  pairMisled(claims, misled, keys);

  // What points into the claims goes with them.
  for (Verdict& verdict : verdicts_) verdict.owners.reset();
  certificates_.reset();
  claims_ = {};
  return keys;
}

const KeyMatcher::Key* KeyMatcher::take(const Claim& claim, bool& misled) {
  const auto findIn = [&](Groups& groups, const char* traceName) -> Key* {
    if (std::ranges::all_of(groups, [](const Group& group) { return group.keys.empty(); })) return nullptr;
    const JEXTraceScope scope(traceName);
    return find(groups, claim, misled);
  };
  Key* key = findIn(clear_, "isPrivateComponentOf-cert-pki");
  if (!key) key = findIn(shrouded_, "isPrivateComponentOf-cert-epki");
  if (key) key->used = true;
  return key;
}

template <class Accept>
KeyMatcher::Key* KeyMatcher::firstOf(Index& index, const JEXString& value, bool mayShare, Accept accept) {
  const auto found = index.find(value);
  if (found == index.end()) return nullptr;
  // Bound by reference, so that usedAtFront lasts between calls and used keys at the front are not
  // walked again. A claim that may share still starts at the first key.
  auto& [keys, usedAtFront] = found->second;
  while (usedAtFront < keys.size() && keys[usedAtFront]->used) ++usedAtFront;
  for (Key* key : std::span(keys).subspan(mayShare ? 0 : usedAtFront)) {
    if ((mayShare || !key->used) && accept(*key)) return key;
  }
  return nullptr;
}

KeyMatcher::Key* KeyMatcher::find(Groups& groups, const Claim& claim, bool& misled) {
  const auto keyId = claim.attributes.localKeyId();
  const auto name = claim.attributes.friendlyName();
  const auto isOwn = [&](const Key& key) {
    if (matches(key, claim.certificate)) return true;
    verdictOf(key).misled = misled = true;
    return false;
  };
  Key* first = nullptr;
  for (Group& group : groups) {
    // A key identifier that finds nothing ends the search in this group: the name is not tried,
    // and nobody counts as misled. A claim with only a name goes by name in groups 1 and 3, but by
    // the key itself in 0 and 2.
    Key* key = keyId && !group.byKeyId.empty() ? firstOf(group.byKeyId, *keyId, claim.mayShare, isOwn)
               : name && !group.byName.empty() ? firstOf(group.byName, *name, claim.mayShare, isOwn)
                                               : findByKey(group, claim);
    // All point into keys_, so the lower address is the earlier key, whichever group it is in.
    if (key && (!first || key < first)) first = key;
  }
  return first;
}

KeyMatcher::Key* KeyMatcher::findByKey(Group& group, const Claim& claim) {
  if (!group.byCertificate) {
    // In the usual file every key is taken before the certificates without attributes have their turn.
    std::vector<Key*> open;
    for (Key* key : group.keys) {
      if (!key->used || claim.mayShare) open.push_back(key);
    }
    indexByCertificate(group.byCertificate.emplace(), open);
  }
  if (group.byCertificate->empty()) return nullptr;
  return firstOf(*group.byCertificate, publicKeyOf(claim.certificate), claim.mayShare,
                 [](const Key&) { return true; });
}

/// A misled certificate takes any key that is its own, and a misled key goes to any certificate that it
/// matches, of those that the first round left without one.
void KeyMatcher::pairMisled(std::span<const Claim> claims, const std::vector<bool>& misled,
                            std::vector<const Key*>& keys) {
  // Say certificate A and the key of B have identifier 1, while B and the key of A have 2. In the
  // first round both claims meet a key that is not theirs and stay without one; here each finds
  // its own by public key. If nobody was misled, there are no candidates and nothing more is
  // decrypted.
  const bool anyMisledClaim = std::ranges::find(misled, true) != misled.end();
  std::vector<Key*> candidates;
  for (const bool shrouded : {false, true}) {
    for (Key& key : keys_) {
      if (key.bag->isShrouded() == shrouded && (anyMisledClaim || verdictOf(key).misled))
        candidates.push_back(&key);
    }
  }
  if (candidates.empty()) return;

  Index index;
  indexByCertificate(index, candidates);
  for (size_t i = 0; i < claims.size(); ++i) {
    if (keys[i]) continue;
    Key* key = firstOf(index, publicKeyOf(claims[i].certificate), claims[i].mayShare,
                       [&](const Key& candidate) { return misled[i] || verdictOf(candidate).misled; });
    if (key) key->used = true;
    keys[i] = key;
  }
}

void KeyMatcher::indexByCertificate(Index& index, std::span<Key* const> keys) {
  for (Key* key : keys) {
    for (const CertRecord* owner : ownersOf(*key)) index[publicKeyOf(*owner)].keys.push_back(key);
  }
}

bool KeyMatcher::matches(const Key& key, const CertRecord& certificate) {
  return std::ranges::any_of(ownersOf(key),
                             [&](const CertRecord* owner) { return haveOneKey(*owner, certificate); });
}

const std::vector<const CertRecord*>& KeyMatcher::ownersOf(const Key& key) {
  auto& owners = verdictOf(key).owners;
  if (owners) return *owners;
  // Set before the key is opened, so that one without a fingerprint is remembered as having no
  // owner and is not tried again.
  owners.emplace();

  if (!certificates_) {
    auto& certificates = certificates_.emplace();
    for (const Claim& claim : claims_) {
      const auto fingerprint = fingerprintOf([&] { return claim.certificate.publicKey(); });
      if (!fingerprint) continue;
      auto& sharers = certificates[*fingerprint];
      // One certificate stands for all with the same public key, since matches() compares public
      // keys.
      if (std::ranges::none_of(
              sharers, [&](const CertRecord* other) { return haveOneKey(*other, claim.certificate); }))
        sharers.push_back(&claim.certificate);
    }
  }

  // Decrypted once: the clear form is gone when this returns.
  JEXKRYKey clear;
  const auto fingerprint = fingerprintOf([&] { return clear = key.key->privateKey(); });
  const auto sharers = fingerprint ? certificates_->find(*fingerprint) : certificates_->end();
  if (sharers == certificates_->end()) return *owners;
  for (const CertRecord* certificate : sharers->second) {
    const JEXTraceScope scope("isPrivateComponentOf-spki-pki");
    // An equal fingerprint only narrows the choice; this check decides.
    if (JEXKRYUtility::checkKeyPair({certificate->publicKey(), clear}, factory_))
      owners->push_back(certificate);
  }
  return *owners;
}

}  // namespace jex::pkcs12
