/*
 * Turns PEM text into a read-only table of certificates and keys. Blocks that are recognised
 * become PKCS#12 bags, with keys brought to PrivateKeyInfo form, and the PKCS#12 code then pairs
 * and labels them. Encrypted keys are opened while the text is read, so a wrong password fails in
 * the constructor and not at first use.
 */
#include "jexlyr/store/pem/pem_store.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include "asn1/strings.h"
#include "base/base64.h"
#include "jexlyr/crypto/factory.h"
#include "jexlyr/crypto/libcrypto.h"
#include "jexlyr/store/pkcs12/contents.h"

namespace jex {
namespace {

using pkcs12::Bag;

/// Undoes the encryption of RFC 1421, as OpenSSL applies it to its traditional keys: the cipher's key comes
/// from one round of MD5 over the password and the start of the IV.
JEXBuffer decryptTraditional(ByteView ciphertext, std::string_view dekInfo, ByteView password) {
  // The header holds a cipher name and the IV in hex: "AES-128-CBC," followed by 32 hex digits
  // gives two fields and an IV of 16 bytes.
  const std::vector<JEXString> fields = JEXUtility::tokenize(dekInfo, ", ");
  if (fields.size() != 2) throw JEXKRYException(CryptoError::Decoding, "malformed DEK-Info");
  const Owned<EVP_CIPHER, EVP_CIPHER_free> cipher(
      EVP_CIPHER_fetch(libraryContext(), fields[0].c_str(), nullptr));
  const Owned<EVP_MD, EVP_MD_free> md5(EVP_MD_fetch(libraryContext(), "MD5", nullptr));
  if (!cipher || !md5) {
    throwIfOutOfMemory();
    throw JEXKRYException(CryptoError::UnsupportedAlgorithm, "the cipher of a PEM key");
  }
  const JEXBuffer iv = JEXUtility::hexStringToBinary(fields[1]);
  // EVP_BytesToKey() reads PKCS5_SALT_LEN bytes, which is 8, from the IV as its salt, so a shorter
  // one would be read past its end. This also turns away ciphers that take no IV.
  if (iv.size() < PKCS5_SALT_LEN || static_cast<int>(iv.size()) != EVP_CIPHER_get_iv_length(cipher.get())) {
    throw JEXKRYException(CryptoError::Decoding, "malformed DEK-Info");
  }

  JEXBuffer key = JEXBuffer::secret();
  // Room for the longest key of any cipher; the derivation fills only as much as this cipher
  // needs.
  key.resize(EVP_MAX_KEY_LENGTH);
  const uint8_t* passwordBytes =
      password.empty() ? iv.data() : password.data();  // Null would derive nothing.
  require(EVP_BytesToKey(cipher.get(), md5.get(), iv.data(), passwordBytes, static_cast<int>(password.size()),
                         1, key.data(), nullptr),
          CryptoError::Decryption);

  const Owned<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free> context(allocated(EVP_CIPHER_CTX_new()));
  require(EVP_DecryptInit_ex2(context.get(), cipher.get(), key.data(), iv.data(), nullptr),
          CryptoError::Decryption);
  JEXBuffer plaintext = JEXBuffer::secret();
  // Decryption may write up to a block more than it was given, so the buffer starts larger and is
  // cut to the true length at the end.
  plaintext.resize(ciphertext.size() + EVP_MAX_BLOCK_LENGTH);
  int size = 0, lastSize = 0;
  if (EVP_DecryptUpdate(context.get(), plaintext.data(), &size, ciphertext.data(),
                        static_cast<int>(ciphertext.size())) <= 0 ||
      EVP_DecryptFinal_ex(context.get(), plaintext.data() + size, &lastSize) <= 0) {
    // A wrong password mostly shows itself as bad padding in the last block. By chance the padding
    // may look right, and then readTraditionalKey() finds that the result does not parse.
    throw JEXASNException(AsnStatus::InvalidPassword);
  }
  plaintext.resize(size + lastSize);
  return plaintext;
}

JEXBuffer privateKeyInfoOf(EVP_PKEY* key) {
  const Owned<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free> info(EVP_PKEY2PKCS8(key));
  // The first call only measures. Where the conversion gave nothing, the size is 0 and the
  // encoding is not attempted.
  const int size = info ? i2d_PKCS8_PRIV_KEY_INFO(info.get(), nullptr) : 0;
  require(size, CryptoError::Encoding);
  JEXBuffer encoding = JEXBuffer::secret();
  encoding.resize(size);
  // The encoder moves the pointer it is given past what it wrote, so it gets a copy.
  uint8_t* position = encoding.data();
  require(i2d_PKCS8_PRIV_KEY_INFO(info.get(), &position), CryptoError::Encoding);
  return encoding;
}

/// The PrivateKeyInfo for a block that holds a key in the form of its algorithm.
JEXBuffer readTraditionalKey(const PemBlock& block, int keyType, ByteView password,
                             const JEXKRYAlgorithmFactory* factory) {
  const LibcryptoScope scope;
  const auto dekInfo = block.header("DEK-Info");
  // Checked before anything is decrypted, as the key derivation of this format cannot do without
  // MD5.
  if (dekInfo && policyOf(factory) == CryptoPolicy::Fips) {
    throw JEXKRYException(CryptoError::UnsupportedAlgorithm, "a PEM key that is protected with MD5");
  }
  const JEXBuffer encoding =
      dekInfo ? decryptTraditional(block.decode(), *dekInfo, password) : block.decode();
  const uint8_t* position = encoding.data();
  const Pkey key(d2i_PrivateKey_ex(keyType, nullptr, &position, static_cast<long>(encoding.size()),
                                   libraryContext(), nullptr));
  if (key) return privateKeyInfoOf(key.get());
  throwIfOutOfMemory();
  // After decryption, bytes that do not parse point to a wrong password; in a plain block they
  // mean damage.
  throw JEXASNException(dekInfo ? AsnStatus::InvalidPassword : AsnStatus::InvalidValue, "a PEM key");
}

// Gives the bag for a block, or none for a label that is not listed, such as "EC PARAMETERS". A
// listed block that cannot be decoded or decrypted throws instead of being skipped.
std::optional<Bag> bagOf(const PemBlock& block, ByteView password, const JEXKRYAlgorithmFactory* factory) {
  constexpr std::pair<std::string_view, int> kTraditionalKeys[] = {
      {PEM_STRING_RSA, EVP_PKEY_RSA}, {PEM_STRING_DSA, EVP_PKEY_DSA}, {PEM_STRING_ECPRIVATEKEY, EVP_PKEY_EC}};

  if (block.label == PEM_STRING_X509 || block.label == PEM_STRING_X509_OLD) {
    return Bag{Bag::Type::Certificate, block.decode()};
  }
  if (block.label == PEM_STRING_PKCS8INF) return Bag{Bag::Type::Key, block.decode()};
  if (block.label == PEM_STRING_PKCS8)
    return Bag{Bag::Type::Key, decryptPrivateKey(block.decode(), password, factory)};
  for (const auto& [label, keyType] : kTraditionalKeys) {
    if (block.label == label)
      return Bag{Bag::Type::Key, readTraditionalKey(block, keyType, password, factory)};
  }
  return std::nullopt;
}

/// The BEGIN and END lines of private keys, also of those that are damaged or of a form that we cannot read.
ptrdiff_t countKeyMarkers(std::string_view text) {
  // The tail shared by the plain, encrypted and algorithm-specific labels, so one search finds
  // them all.
  constexpr std::string_view kMarker = "PRIVATE KEY-----";
  ptrdiff_t count = 0;
  for (size_t at = text.find(kMarker); at != text.npos; at = text.find(kMarker, at + 1)) ++count;
  return count;
}

JEXString keyLabelFrom(std::string_view path) {
  // Without a slash rfind() gives npos, and adding 1 wraps to 0, which keeps the whole name.
  // "keys/a.pem" gives "a.pem"; "keys/" gives an empty name and so the default label.
  const std::string_view name = path.substr(path.rfind('/') + 1);
  return JEXString(!name.empty() && isUtf8(name) ? name : pkcs12::kKeyLabel);
}

}  // namespace

// The blocks are bags without attributes, and are paired and labelled as those are.
JEXPemDataStore::JEXPemDataStore(const JEXPasswordEncryptor& password, ByteView text, std::string_view name,
                                 std::shared_ptr<const JEXKRYAlgorithmFactory> factory)
    : TableStore(true) {
  // The factory and the vault must be set before the loop, which reads both through their getters.
  setAlgorithmFactory(std::move(factory));
  pkcs12::Container container;
  container.protection = pkcs12::Protection::ofPassword(password.getPassword(), pkcs12::kNormalIterations);
  setVault(container.protection.vault);
  for (PemReader reader(asText(text)); auto block = reader.next();) {
    if (auto bag = bagOf(*block, vault()->password(), getAlgorithmFactory()))
      container.bags.push_back(std::move(*bag));
  }
  // An intact key has two markers and yields one bag. One good key plus a lone BEGIN line makes 3
  // markers against 2, and throws. This comes before the check for no bags, so a text with nothing
  // but a broken key is reported as damaged, not as an unknown file type.
  if (countKeyMarkers(asText(text)) > 2 * std::ranges::count(container.bags, Bag::Type::Key, &Bag::type)) {
    throw JEXASNException(AsnStatus::InvalidValue, "a PEM key that cannot be read");
  }
  if (container.bags.empty())
    throw JEXDBException(DbError::InvalidFileType, "no certificate or key in the PEM text");

  auto contents = pkcs12::Contents::read(std::move(container), getAlgorithmFactory(), keyLabelFrom(name));
  // Bags that could not be made into items are left over in rest; here they are an error rather
  // than silently dropped.
  if (!contents.rest.bags.empty()) throw JEXASNException(AsnStatus::InvalidValue, "a damaged PEM block");
  contents.loadInto(table());
}

// Shares the factory and the vault with the other store and loads its items, so the text is
// neither kept nor parsed again.
JEXPemDataStore::JEXPemDataStore(const JEXPemDataStore& other) : TableStore(true) {
  setAlgorithmFactory(other.sharedFactory());
  setVault(other.vault());
  table().load(other.table().items());
}

}  // namespace jex
