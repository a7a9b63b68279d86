#pragma once

#include <array>
#include <optional>
#include <unordered_map>
#include <vector>

#include "jexlyr/store/item.h"
#include "jexlyr/store/pkcs12/bag.h"

namespace jex::pkcs12 {

/// Finds the key bags of certificate bags. Two bags match
///  1. if both have a localKeyId, when those are equal;
///  2. or else, if both have a friendlyName, when those are equal;
///  3. or else when the keys are a pair.
/// Of several matches the first in the file wins, keys in the clear before shrouded ones. The keys are
/// indexed for each rule, so a file is paired in linear time, and keys are decrypted only for the third.
class KeyMatcher {
 public:
  struct Key {
    const Bag* bag;
    KeyRef key;
    bool used = false;
  };

  KeyMatcher(std::vector<Key> keys, const JEXKRYAlgorithmFactory* factory);

  /// Marks the match as used; null when there is none. Only if `mayShare` can it be a used one.
  const Key* take(const Attributes& attributes, const CertRecord& certificate, bool mayShare);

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
    std::optional<Index> byPublicKey;  ///< Made on first use.
  };
  /// With or without each of the two attributes.
  using Groups = std::array<Group, 4>;

  Key* find(Groups& groups, const Attributes& attributes, const CertRecord& certificate, bool mayShare) const;
  Key* findPair(Group& group, const CertRecord& certificate, bool mayShare) const;
  template <class Accept>
  static Key* firstOf(Index& index, const JEXString& value, bool mayShare, Accept accept);

  std::vector<Key> keys_;
  Groups clear_, shrouded_;
  const JEXKRYAlgorithmFactory* factory_;
};

}  // namespace jex::pkcs12
