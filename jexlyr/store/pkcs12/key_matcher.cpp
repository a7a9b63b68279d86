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

}  // namespace

KeyMatcher::KeyMatcher(std::vector<Key> keys, const JEXKRYAlgorithmFactory* factory)
    : keys_(std::move(keys)), factory_(factory) {
  for (Key& key : keys_) {
    const auto keyId = key.bag->attributes.localKeyId();
    const auto name = key.bag->attributes.friendlyName();
    Group& group = (key.bag->isShrouded() ? shrouded_ : clear_)[(keyId ? 2 : 0) + (name ? 1 : 0)];
    group.keys.push_back(&key);
    if (keyId) group.byKeyId[*keyId].keys.push_back(&key);
    if (name) group.byName[*name].keys.push_back(&key);
  }
}

const KeyMatcher::Key* KeyMatcher::take(const Attributes& attributes, const CertRecord& certificate,
                                        bool mayShare) {
  const auto findIn = [&](Groups& groups, const char* traceName) -> Key* {
    if (std::ranges::all_of(groups, [](const Group& group) { return group.keys.empty(); })) return nullptr;
    const JEXTraceScope scope(traceName);
    return find(groups, attributes, certificate, mayShare);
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
  auto& [keys, usedAtFront] = found->second;
  while (usedAtFront < keys.size() && keys[usedAtFront]->used) ++usedAtFront;
  for (Key* key : std::span(keys).subspan(mayShare ? 0 : usedAtFront)) {
    if ((mayShare || !key->used) && accept(*key)) return key;
  }
  return nullptr;
}

KeyMatcher::Key* KeyMatcher::find(Groups& groups, const Attributes& attributes, const CertRecord& certificate,
                                  bool mayShare) const {
  const auto keyId = attributes.localKeyId();
  const auto name = attributes.friendlyName();
  const auto any = [](const Key&) { return true; };
  Key* first = nullptr;
  for (Group& group : groups) {
    Key* key = keyId && !group.byKeyId.empty() ? firstOf(group.byKeyId, *keyId, mayShare, any)
               : name && !group.byName.empty() ? firstOf(group.byName, *name, mayShare, any)
                                               : findPair(group, certificate, mayShare);
    if (key && (!first || key < first)) first = key;
  }
  return first;
}

KeyMatcher::Key* KeyMatcher::findPair(Group& group, const CertRecord& certificate, bool mayShare) const {
  if (!group.byPublicKey) {
    // In the usual file every key is taken before the certificates without attributes have their turn.
    Index& index = group.byPublicKey.emplace();
    for (Key* key : group.keys) {
      if (key->used && !mayShare) continue;
      if (const auto fingerprint = fingerprintOf([&] { return key->key->privateKey(); })) {
        index[*fingerprint].keys.push_back(key);
      }
    }
  }
  if (group.byPublicKey->empty()) return nullptr;

  const auto fingerprint = fingerprintOf([&] { return certificate.publicKey(); });
  if (!fingerprint) return nullptr;
  return firstOf(*group.byPublicKey, *fingerprint, mayShare, [&](const Key& key) {
    const JEXTraceScope scope("isPrivateComponentOf-spki-pki");
    return JEXKRYUtility::checkKeyPair({certificate.publicKey(), key.key->privateKey()}, factory_);
  });
}

}  // namespace jex::pkcs12
