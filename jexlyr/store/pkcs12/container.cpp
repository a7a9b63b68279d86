#include "jexlyr/store/pkcs12/container.h"

#include <optional>

namespace jex::pkcs12 {
namespace {

using namespace JEXASNOID;

constexpr int64_t kPfxVersion = 3;
constexpr size_t kMinSaltSize = 16;

/// By the first bytes alone, so that a file that was cut short counts as damaged and not as foreign.
bool beginsLikePfx(ByteView image) {
  constexpr uint8_t kSequence = 0x30;
  constexpr uint8_t kLongForm = 0x80;
  constexpr uint8_t kVersionAndSequence[] = {0x02, 0x01, kPfxVersion, kSequence};
  if (image.size() < 2 || image[0] != kSequence) return false;
  const size_t header = 2 + (image[1] & kLongForm ? image[1] - kLongForm : 0);
  return header < image.size() && asText(image.subspan(header)).starts_with(asText(kVersionAndSequence));
}

struct Pfx {
  JEXBuffer authenticatedSafe = JEXBuffer::secret();
  std::optional<MacData> mac;
};

Pfx readPfx(ByteView image) {
  JEXASNCBuffer file(image);
  JEXASNCBuffer fields = file.enter();
  fields.take_integer();
  JEXASNCBuffer contentInfo = fields.enter();
  if (!VALUE_PKCS7DataID.matches(contentInfo.take_contents(AsnTag::ObjectId))) {
    throw JEXDBException(DbError::InvalidFileType, "PKCS#12 in the public-key integrity mode");
  }
  Pfx pfx;
  check(contentInfo.enter(contextTag(0)).take(AsnTag::OctetString).append_octets(pfx.authenticatedSafe));
  contentInfo.expect_end();
  if (fields.at_end()) {
    file.expect_end();  // Or a damaged length has put the MAC out of sight.
  } else {
    pfx.mac = MacData::read(fields.enter());
  }
  return pfx;
}

/// A SafeContents. The bags of one in the clear are read at once, so that their keys are weighed before
/// anything is derived.
struct Safe {
  ByteView algorithm;                       ///< Empty unless it is encrypted.
  JEXBuffer content = JEXBuffer::secret();  ///< Of one that is encrypted.
  std::vector<Bag> bags = {};
};

std::vector<Safe> readSafes(ByteView authenticatedSafe, std::vector<JEXBuffer>& foreignSafes) {
  std::vector<Safe> safes;
  for (JEXASNCBuffer list = JEXASNCBuffer(authenticatedSafe).enter(); !list.at_end();) {
    const ByteView encoding = list.take().encoding;
    JEXASNCBuffer contentInfo = JEXASNCBuffer(encoding).enter();
    const ByteView type = contentInfo.take_contents(AsnTag::ObjectId);
    if (VALUE_PKCS7DataID.matches(type)) {
      JEXBuffer content = JEXBuffer::secret();
      check(contentInfo.enter(contextTag(0)).take(AsnTag::OctetString).append_octets(content));
      readSafeContents(content, safes.emplace_back().bags);
    } else if (VALUE_PKCS7EncryptedDataID.matches(type)) {
      JEXASNCBuffer encryptedData = contentInfo.enter(contextTag(0)).enter();
      encryptedData.take_integer();
      JEXASNCBuffer fields = encryptedData.enter();
      fields.take(AsnTag::ObjectId);
      safes.push_back({fields.take(AsnTag::Sequence).encoding, fields.take_octets(contextTag(0))});
    } else {
      foreignSafes.emplace_back(encoding);
    }
  }
  return safes;
}

/// What buys key derivation: the values of the bags that we read, and not their attributes, nor what no
/// item is made of.
size_t readableBytesOf(const std::vector<Bag>& bags) {
  size_t bytes = 0;
  for (const Bag& bag : bags) {
    if (bag.type != Bag::Type::Other) bytes += bag.value.size();
  }
  return bytes;
}

/// The salt, if the algorithm is what a PasswordKey of that many iterations writes.
std::optional<JEXBuffer> saltIfOurs(ByteView algorithm, uint64_t iterations) {
  const auto isNext = [](JEXASNCBuffer& fields, const Oid& id) { return id.matches(fields.take().contents); };
  JEXASNCBuffer scheme = JEXASNCBuffer(algorithm).enter();
  if (!isNext(scheme, VALUE_PBES2)) return std::nullopt;
  JEXASNCBuffer steps = scheme.enter();
  JEXASNCBuffer derivation = steps.enter();
  JEXASNCBuffer cipher = steps.enter();
  if (!isNext(derivation, VALUE_PBKDF2) || !isNext(cipher, VALUE_AES256_CBC)) return std::nullopt;

  JEXASNCBuffer parameters = derivation.enter();
  JEXBuffer salt = parameters.take_octets();
  if (salt.size() < kMinSaltSize || parameters.take_integer() != static_cast<int64_t>(iterations)) {
    return std::nullopt;
  }
  const auto prf = parameters.take_if(AsnTag::Sequence);
  if (!prf || !VALUE_HMACWithSHA256.matches(JEXASNCBuffer(prf->contents).take().contents))
    return std::nullopt;
  return salt;
}

/// The key that opens what the image's own key encrypted, before it is derived.
struct KeyPlan {
  bool keepsKnown;  ///< The caller's protection serves.
  JEXBuffer salt;   ///< Of that key; empty where the password opens everything.
};

/// Goes on with the image's own salt where we may have written it.
KeyPlan planKey(const std::vector<Safe>& safes, uint64_t iterations, const Protection& known) {
  const bool sameStrength = known.vault->iterations() == iterations;
  if (!safes.empty() && !safes.front().algorithm.empty()) {
    if (std::optional<JEXBuffer> salt = saltIfOurs(safes.front().algorithm, iterations))
      return {sameStrength && *salt == known.salt, std::move(*salt)};
  }
  return {sameStrength, sameStrength ? known.salt : JEXBuffer()};
}

Protection protectionOf(const KeyPlan& plan, uint64_t iterations, const Protection& known) {
  const ByteView password = known.vault->password();
  if (plan.keepsKnown) return known;
  if (plan.salt.empty()) return Protection::ofPassword(password, iterations);
  return {std::make_shared<KeyVault>(PasswordKey(password, plan.salt, iterations)), plan.salt};
}

/// The key derivations of one image, which are refused before they would together cost more than its budget.
/// The store's own key, which holds the keys once they are read, is no part of them: it is derived only for
/// a write.
class Derivations {
 public:
  Derivations(ByteView password, const KeyPlan& plan, uint64_t iterations,
              const JEXKRYAlgorithmFactory* factory)
      : password_(password), plan_(plan), iterations_(iterations), factory_(factory), budget_(0) {}

  /// All that can be weighed before the first: the MAC, every encrypted safe, and every key in a safe in the
  /// clear. Until it is open, a safe stands for no more bytes than buy its own opening, so that what it holds
  /// besides bags to read buys nothing else.
  void spendBeforeOpening(const std::optional<MacData>& mac, const std::vector<Safe>& safes) {
    std::vector<uint64_t> works;
    for (size_t i = 0; i < safes.size(); ++i) {
      const Safe& safe = safes[i];
      works.push_back(workOfOpening(safe, i == 0));
      standsFor_.push_back(safe.algorithm.empty()
                               ? readableBytesOf(safe.bags)
                               : std::min(safe.content.size(), DerivationBudget::bytesBuying(works.back())));
      readable_ += standsFor_.back();
    }
    budget_.resize(readable_);
    if (mac) budget_.spend(mac->derivationWork(password_));
    for (size_t i = 0; i < safes.size(); ++i) {
      budget_.spend(works[i]);
      spendOnKeys(safes[i].bags);
    }
  }

  /// Once the encrypted safe of that index is open, before anything more is derived: its bags are what it
  /// stands for, and its keys are weighed.
  void spendOnOpened(size_t safe, const std::vector<Bag>& bags) {
    readable_ = readable_ - standsFor_[safe] + readableBytesOf(bags);
    budget_.resize(readable_);
    spendOnKeys(bags);
  }

  /// Whether the image's own key wrote what is encrypted under `algorithm`, which it opens without deriving.
  bool isOwn(ByteView algorithm) const {
    return !plan_.salt.empty() && PasswordKey::writes(algorithm, plan_.salt, iterations_);
  }
  /// On decrypting with the password.
  void spend(ByteView algorithm) { budget_.spend(work(algorithm)); }
  /// On opening something encrypted under `algorithm`. Nothing for what the image's own key wrote.
  void spendOn(ByteView algorithm) {
    if (!algorithm.empty() && !isOwn(algorithm)) spend(algorithm);
  }

 private:
  uint64_t work(ByteView algorithm) const { return decryptionWork(algorithm, password_, factory_); }

  /// The image's own key, unless it is at hand, is the key of the first safe.
  uint64_t workOfOpening(const Safe& safe, bool isFirst) const {
    if (safe.algorithm.empty()) return 0;
    if (!isOwn(safe.algorithm)) return work(safe.algorithm);
    return isFirst && !plan_.keepsKnown ? work(safe.algorithm) : 0;
  }

  /// A key is opened once the image is read, and a secret on a change of the password.
  void spendOnKeys(const std::vector<Bag>& bags) {
    for (const Bag& bag : bags) {
      if (bag.isShrouded()) spendOn(schemeOfKey(bag.value));
    }
  }

  ByteView password_;
  const KeyPlan& plan_;
  uint64_t iterations_;
  const JEXKRYAlgorithmFactory* factory_;
  std::vector<size_t> standsFor_;  // The bytes to read that each safe stands for.
  size_t readable_ = 0;
  DerivationBudget budget_;
};

/// Decrypts each key that the image's own key did not write, once, and holds it also under the vault's
/// holding key, as a store holds the keys that it admits: using it, copying it elsewhere and writing it again
/// then cost no more derivation, and the bag stays as it was. One that the password does not open, or that
/// is malformed, is sealed. A scheme that is refused, or that costs too much, refuses the image.
void holdKeys(std::vector<Bag>& bags, const Protection& protection, const Derivations& derivations,
              const JEXKRYAlgorithmFactory* factory) {
  for (Bag& bag : bags) {
    if (bag.type != Bag::Type::ShroudedKey || derivations.isOwn(schemeOfKey(bag.value))) continue;
    try {
      const JEXBuffer clear = decryptPrivateKey(bag.value, protection.vault->password(), factory);
      bag.underHoldingKey = protection.vault->holdingKey().encryptPrivateKey(clear);
    } catch (const JEXASNException&) {
      bag.sealed = true;
    }
  }
}

/// Runs a decryption. Nothing when the password does not fit, which may also show as nonsense.
template <class Decrypt>
std::optional<JEXBuffer> tryToDecrypt(Decrypt decrypt) {
  try {
    JEXBuffer plaintext = decrypt();
    JEXASNCBuffer reader(plaintext);
    AsnElement whole;
    if (reader.read(whole) == AsnStatus::Ok && whole.tag == AsnTag::Sequence && reader.at_end())
      return plaintext;
  } catch (const JEXASNException& failure) {
    if (failure.getError() != AsnStatus::InvalidPassword) throw;
  }
  return std::nullopt;
}

/// Opens what the password of one image encrypts.
class Opener {
 public:
  Opener(const Protection& protection, const JEXKRYAlgorithmFactory* factory, Derivations& derivations)
      : password_(protection.vault->password()),
        key_(protection.salt.empty() ? nullptr : &protection.vault->passwordKey()),
        factory_(factory),
        derivations_(derivations) {}

  /// Of one that is encrypted.
  std::optional<JEXBuffer> open(const Safe& safe) const {
    return tryToDecrypt([&] {
      return key_ ? key_->decryptData(safe.algorithm, safe.content, factory_)
                  : decryptData(safe.algorithm, safe.content, password_, factory_);
    });
  }

  /// Whether the password fits the first thing that is encrypted; nothing when nothing is. It derives once
  /// more than reading does.
  std::optional<bool> passwordFits(const std::vector<Safe>& safes) const {
    for (const Safe& safe : safes) {
      if (safe.algorithm.empty()) continue;
      derivations_.spendOn(safe.algorithm);
      return open(safe).has_value();
    }
    for (const Safe& safe : safes) {
      const auto key = std::ranges::find_if(safe.bags, &Bag::isShrouded);
      if (key == safe.bags.end()) continue;
      derivations_.spend(schemeOfKey(key->value));
      return tryToDecrypt([&] { return decryptPrivateKey(key->value, password_, factory_); }).has_value();
    }
    return std::nullopt;
  }

 private:
  ByteView password_;
  const PasswordKey* key_;
  const JEXKRYAlgorithmFactory* factory_;
  Derivations& derivations_;
};

Container decodePfx(const Pfx& pfx, const Protection& known, const JEXKRYAlgorithmFactory* factory) {
  const ByteView password = known.vault->password();
  Container container;
  const std::vector<Safe> safes = readSafes(pfx.authenticatedSafe, container.foreignSafes);
  // A rewrite never makes the password cheaper to guess.
  const uint64_t iterations = std::max(kNormalIterations, pfx.mac ? pfx.mac->parameters.iterations : 0);
  const KeyPlan plan = planKey(safes, iterations, known);
  Derivations derivations(password, plan, iterations, factory);
  derivations.spendBeforeOpening(pfx.mac, safes);
  Protection& protection = container.protection = protectionOf(plan, iterations, known);
  const Opener opener(protection, factory, derivations);

  // Without a MAC anyone may have added bags. So a file whose password protects something is refused without
  // one as with a wrong one: damaged, unless the password does not fit.
  const auto refuse = [&](std::optional<bool> passwordFits) {
    throw JEXDBException(passwordFits.value_or(false) ? DbError::Corruption : DbError::InvalidPassword);
  };
  if (pfx.mac) {
    protection.mac = MacKey::verifying(*pfx.mac, pfx.authenticatedSafe, password, known.mac);
    if (!protection.mac) refuse(opener.passwordFits(safes));
  } else if (const auto passwordFits = opener.passwordFits(safes)) {
    refuse(passwordFits);
  } else if (!password.empty()) {
    throw JEXDBException(DbError::InvalidPassword);
  }

  for (size_t i = 0; i < safes.size(); ++i) {
    const Safe& safe = safes[i];
    if (safe.algorithm.empty()) {
      container.bags.insert(container.bags.end(), safe.bags.begin(), safe.bags.end());
      continue;
    }
    const std::optional<JEXBuffer> content = opener.open(safe);
    if (!content) throw JEXDBException(DbError::InvalidPassword, "a safe has a password of its own");
    std::vector<Bag> bags;
    readSafeContents(*content, bags);
    derivations.spendOnOpened(i, bags);
    std::ranges::move(bags, std::back_inserter(container.bags));
  }
  holdKeys(container.bags, protection, derivations, factory);
  return container;
}

template <class Fill>
void writeContentInfo(DerWriter& writer, const Oid& type, Fill fill) {
  writer.nest(AsnTag::Sequence, [&] {
    writer.add_oid(type);
    writer.nest(contextTag(0), fill);
  });
}

}  // namespace

void writeData(DerWriter& writer, ByteView data) {
  writeContentInfo(writer, VALUE_PKCS7DataID, [&] { writer.add(AsnTag::OctetString, data); });
}

void writeEncryptedData(DerWriter& writer, const EncryptedData& data) {
  writeContentInfo(writer, VALUE_PKCS7EncryptedDataID, [&] {
    writer.nest(AsnTag::Sequence, [&] {
      writer.add_integer(0);
      writer.nest(AsnTag::Sequence, [&] {
        writer.add_oid(VALUE_PKCS7DataID);
        writer.add_encoded(data.algorithm);
        writer.add(contextTag(0), data.ciphertext);
      });
    });
  });
}

namespace {

JEXBuffer authenticatedSafeOf(const Container& container) {
  const std::vector<Bag>& bags = container.bags;
  JEXBuffer safes;
  DerWriter writer(safes);
  writer.nest(AsnTag::Sequence, [&] {
    // First, and even when it is empty: it tells every later writer the salt.
    const auto isClear = [](const Bag& bag) { return !bag.isShrouded(); };
    writeEncryptedData(
        writer, container.protection.vault->passwordKey().encryptData(encodeSafeContents(bags, isClear)));
    if (std::ranges::any_of(bags, &Bag::isShrouded))
      writeData(writer, encodeSafeContents(bags, [](const Bag& bag) { return bag.isShrouded(); }));
    for (const JEXBuffer& safe : container.foreignSafes) writer.add_encoded(safe);
  });
  return safes;
}

}  // namespace

Protection Protection::ofPassword(ByteView password, uint64_t iterations) {
  return {std::make_shared<KeyVault>(password, iterations)};
}

Protection Protection::forWriting(const VaultRef& next) const {
  const bool keepsMac = next == vault && mac && mac->isLikeFresh(next->iterations());
  return {next, JEXBuffer(next->passwordKey().salt()),
          keepsMac ? mac : MacKey::fresh(next->password(), next->iterations())};
}

Container decode(ByteView image, const Protection& known, const JEXKRYAlgorithmFactory* factory) {
  if (!beginsLikePfx(image)) throw JEXDBException(DbError::InvalidFileType);
  try {
    return decodePfx(readPfx(image), known, factory);
  } catch (const JEXASNException&) {
    throw JEXDBException(DbError::Corruption, "malformed PKCS#12");
  }
}

JEXBuffer encode(const Container& container) {
  const JEXBuffer authenticatedSafe = authenticatedSafeOf(container);
  JEXBuffer image;
  DerWriter writer(image);
  writer.nest(AsnTag::Sequence, [&] {
    writer.add_integer(kPfxVersion);
    writeData(writer, authenticatedSafe);
    container.protection.mac->writeMacData(writer, authenticatedSafe);
  });
  return image;
}

}  // namespace jex::pkcs12
