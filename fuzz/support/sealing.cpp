/*
 * Wraps content of any shape in valid signatures, MACs and encryption, so that a changed input
 * still gets past the checks in front of the parsers. The routines do not judge what they wrap;
 * malformed content is sealed like any other. Keys are made on first use and kept in
 * function-local statics: knownKey() signs, and vault() serves both encryptedKey() and
 * sealedKeyDatabase(). sealedPkcs12() keeps a MAC key of its own, and sealedStash() works from a
 * fixed key.
 */
#include "fuzz/support/sealing.h"

#include <set>

#include "fuzz/support/harness.h"
#include "jexlyr/crypto/digest.h"
#include "jexlyr/crypto/utility.h"
#include "jexlyr/store/kdb/format.h"
#include "jexlyr/store/pkcs12/mac.h"

namespace jex::fuzz {
namespace {

using namespace JEXASNOID;

constexpr std::string_view kSalt = "sixteen bytes...";

// The password key is derived once, on the first call, and shared from then on. The fixed salt and
// the single iteration keep that cheap and equal from run to run.
const VaultRef& vault() {
  static const VaultRef shared =
      std::make_shared<const KeyVault>(PasswordKey(asBytes(kPassword), asBytes(kSalt), 1));
  return shared;
}

}  // namespace

const JEXKRYKey& knownKey() {
  static const JEXKRYKey key = JEXKRYKey::fromPrivateKeyInfo(knownPrivateKeyInfo());
  return key;
}

// The view points into a static buffer, so it stays valid after the return. knownKey() is built
// from these same bytes, which keeps the two in step.
ByteView knownPrivateKeyInfo() {
  static const JEXBuffer info = JEXUtility::hexStringToBinary(
      "3041020100301306072A8648CE3D020106082A8648CE3D030107042730250201010420"
      "0000000000000000000000000000000000000000000000000000000000000001");
  return info;
}

// Blank means one outer value with exactly three parts, the last without contents. A BIT STRING
// encoded as 03 01 00 does not count, since its contents hold the byte for unused bits; 03 00
// does. The tags are not looked at, and the result is a SEQUENCE whatever the outer tag was.
JEXBuffer signedIfBlank(ByteView object) {
  static const JEXBuffer kEcdsaWithSha256 = JEXUtility::hexStringToBinary("300A06082A8648CE3D040302");

  const std::vector<AsnElement> whole = valuesOf(object);
  // Bytes that are not exactly one value give an empty view here, hence no parts, and fall through
  // to the unchanged copy below.
  const std::vector<AsnElement> parts = valuesOf(whole.size() == 1 ? whole[0].contents : ByteView());
  if (parts.size() != 3 || !parts[2].contents.empty()) return JEXBuffer(object);

  JEXBuffer result;
  DerWriter writer(result);
  writer.nest(AsnTag::Sequence, [&] {
    writer.add_encoded(parts[0].encoding);
    writer.add_encoded(parts[1].encoding);
    // The signature covers the first part exactly as it was encoded, so that part has to be copied
    // above and not written anew. The second part is copied too but not consulted: if it names
    // another algorithm, the signature is still ECDSA with SHA-256.
    writer.add_bit_string(JEXKRYUtility::signData(knownKey(), kEcdsaWithSha256, parts[0].encoding));
  });
  return result;
}

JEXBuffer encryptedKey(ByteView privateKeyInfo) {
  return vault()->passwordKey().encryptPrivateKey(privateKeyInfo);
}

JEXBuffer sealedPkcs12(ByteView authenticatedSafe) {
  constexpr int64_t kVersion = 3;
  // Made once for the process, so that the inputs after the first do not pay for a new MAC key.
  static const pkcs12::MacKeyRef mac = pkcs12::MacKey::fresh(asBytes(kPassword), 1);

  JEXBuffer image;
  DerWriter writer(image);
  writer.nest(AsnTag::Sequence, [&] {
    writer.add_integer(kVersion);
    writer.nest(AsnTag::Sequence, [&] {
      writer.add_oid(VALUE_PKCS7DataID);
      writer.nest(contextTag(0), [&] { writer.add(AsnTag::OctetString, authenticatedSafe); });
    });
    // The MAC is taken over the contents of the OCTET STRING, without its tag and length. Both
    // calls must therefore get the same bytes.
    mac->writeMacData(writer, authenticatedSafe);
  });
  return image;
}

// Builds the file in a database of its own and returns its image. `nextRecordId` is written as
// given and not compared with the ids of the items, so a header that disagrees with its rows can
// be made.
JEXBuffer sealedKeyDatabase(const std::vector<JEXStoreItem>& items, int64_t nextRecordId, int64_t expiry,
                            size_t file) {
  const kdb::Keys keys(vault());
  sql::Connection memory;
  // A copy, because the schema is changed on the next line and the shared table of roles must stay
  // as it is.
  kdb::FileRole role = kdb::kFileRoles.at(file);
  role.schema = "main";  // The file stands alone.
  kdb::Tables tables(memory, role);
  tables.create();

  kdb::RowSum sum{};
  std::set<int64_t> ids;
  for (const JEXStoreItem& item : items) {
    // The first item with an id wins: of the ids 4, 7, 4 the third is skipped. It is not handed to
    // insert(), so it does not touch the sum either.
    if (ids.insert(item.recordId()).second) tables.insert(item, keys, sum);
  }
  kdb::Header header;
  header.nextRecordId = nextRecordId;
  header.expiry = expiry;
  // Comes after the last insert, because the header records the sum that the inserts have built
  // up.
  tables.writeHeader(header, keys, &sum);
  return memory.image();
}

// The result is the 8 bytes of the magic, the 32-byte key, the encrypted block and a 32-byte HMAC.
// A block of 128 bytes thus gives 8 + 32 + 128 + 32 = 200.
JEXBuffer sealedStash(ByteView padded) {
  // As the stash's writer makes it, under a key of our own.
  constexpr std::string_view kMagic = "JEXSTH01";
  const JEXBuffer key(asBytes("thirty-two bytes of a stash key."));
  JEXBuffer content = JEXBuffer::secret(asBytes(kMagic));
  content.append(key);
  // PBKDF2 serves as a key stream here: it is asked for as many bytes as the block has, and the
  // XOR below turns them into the ciphertext in place.
  JEXBuffer encrypted = pbkdf2Sha256(key, asBytes(kMagic), 1, padded.size());
  for (size_t i = 0; i < padded.size(); ++i) encrypted[i] ^= padded[i];
  content.append(encrypted);
  // Last, since the HMAC covers all that has been appended so far: magic, key and ciphertext.
  content.append(HmacSha256(key).of({content}));
  return content;
}

}  // namespace jex::fuzz
