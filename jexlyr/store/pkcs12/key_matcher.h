#pragma once

#include <array>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "jexlyr/store/item.h"
#include "jexlyr/store/pkcs12/bag.h"

namespace jex::pkcs12 {

/// Finds the key bags of certificate bags. A key pairs only with a certificate whose public key it matches,
/// and of the keys that match, the bags' attributes choose:
///  1. if both have a localKeyId, one whose is equal;
///  2. or else, if both have a friendlyName, one whose is equal;
///  3. or else any.
/// Of several the first in the file wins, keys in the clear before shrouded ones. Where an identifier or a
/// name points a key at a certificate that it does not match, that key and that certificate are misled:
/// once the attributes have paired what they can, a misled one pairs by its public key alone.
/// The keys are indexed for each rule, so a file is paired in linear time unless many keys share one value.
/// A key is decrypted at most once, when a certificate might be its own, and what is kept of it is which
/// certificates it matches.
class KeyMatcher {
 public:
  struct Key {
    const Bag* bag;
    KeyRef key;
    bool used = false;
  };

  /// A certificate bag that looks for its key.
  struct Claim {
    const Attributes& attributes;
    const CertRecord& certificate;
    bool mayShare;  ///< Whether it may take a key that another took, as a request's placeholder may.
  };

  KeyMatcher(std::vector<Key> keys, const JEXKRYAlgorithmFactory* factory);

  /// The key of each claim, or null, in their order; the keys are marked as used. Called once.
  std::vector<const Key*> pair(std::span<const Claim> claims);

  /// In the order of the file.
  const std::vector<Key>& keys() const { return keys_; }

 private:
  /// Keys with one value, in the order of the file.
  struct Bucket {
    std::vector<Key*> keys;
    size_t usedAtFront = 0;
  };
  using Index = std::unordered_map<JEXString, Bucket>;

  /// Keys that have the same kinds of attributes, so that one rule decides between a certificate and them
  /// all.
  struct Group {
    Index byKeyId, byName;
    std::vector<Key*> keys;
    std::optional<Index> byCertificate;  ///< Made on first use.
  };
  /// With or without each of the two attributes.
  using Groups = std::array<Group, 4>;

  /// What pairing found out about a key.
  struct Verdict {
    std::optional<std::vector<const CertRecord*>> owners;  ///< The certificates that it matches, once known.
    bool misled = false;
  };

  const Key* take(const Claim& claim, bool& misled);
  Key* find(Groups& groups, const Claim& claim, bool& misled);
  Key* findByKey(Group& group, const Claim& claim);
  void pairMisled(std::span<const Claim> claims, const std::vector<bool>& misled,
                  std::vector<const Key*>& keys);

  template <class Accept>
  static Key* firstOf(Index& index, const JEXString& value, bool mayShare, Accept accept);
  /// Adds each of `keys` under the public keys of the certificates that it matches.
  void indexByCertificate(Index& index, std::span<Key* const> keys);

  Verdict& verdictOf(const Key& key) { return verdicts_[&key - keys_.data()]; }
  const std::vector<const CertRecord*>& ownersOf(const Key& key);
  bool matches(const Key& key, const CertRecord& certificate);

  std::vector<Key> keys_;
  std::vector<Verdict> verdicts_;  // One for each key.
  Groups clear_, shrouded_;
  const JEXKRYAlgorithmFactory* factory_;
  /// Of the claims, by the public bytes that both halves of a pair share.
  std::optional<std::unordered_map<JEXString, std::vector<const CertRecord*>>> certificates_;
  std::span<const Claim> claims_;
};

}  // namespace jex::pkcs12
