// Whether a private key belongs to a public one. Arithmetic decides, at a fraction of the cost of a
// signature.
#include "asn1/writer.h"
#include "jexlyr/crypto/key_material.h"
#include "jexlyr/crypto/pq/ml_dsa.h"
#include "jexlyr/crypto/pq/ml_kem.h"
#include "jexlyr/crypto/signature.h"
#include "jexlyr/crypto/utility.h"

namespace jex {
namespace {

using Key = JEXKRYKey::Algorithm;
using NumberContext = Owned<BN_CTX, BN_CTX_free>;
using Point = Owned<EC_POINT, EC_POINT_free>;

NumberContext newNumberContext() { return NumberContext(allocated(BN_CTX_new_ex(libraryContext()))); }

bool equal(const BigNumber& a, const BigNumber& b) { return BN_cmp(a.get(), b.get()) == 0; }

/// For the keys whose numbers we cannot see, or not all of them.
bool signsFor(const KeyMaterial& secret, const KeyMaterial& open) {
  const SignatureMethod method{open.info().algorithm, Digest::Sha256, std::nullopt};
  const JEXBuffer challenge = JEXKRYUtility::generateRandomData(sizeof(Sha256Value));
  return verify(open, method, challenge, sign(secret, method, challenge));
}

/// RFC 8017, 3.2. Every number is checked, since other programs rely on different ones.
bool rsaFactorsFit(const RsaNumbers& rsa) {
  const NumberContext context = newNumberContext();
  const BigNumber result = toSecretNumber({});
  const auto areInverse = [&](ByteView a, ByteView b, const BigNumber& modulus) {
    return BN_mod_mul(result.get(), toSecretNumber(a).get(), toSecretNumber(b).get(), modulus.get(),
                      context.get()) &&
           BN_is_one(result.get());
  };

  const BigNumber p = toSecretNumber(rsa.p.prime);
  require(BN_mul(result.get(), p.get(), toSecretNumber(rsa.q.prime).get(), context.get()),
          CryptoError::Failed);
  if (!equal(result, toNumber(rsa.modulus)) || !areInverse(rsa.coefficient, rsa.q.prime, p)) return false;

  for (const RsaNumbers::Factor& factor : {rsa.p, rsa.q}) {
    // For the trivial factor 1 this is 0, modulo which nothing has an inverse.
    const BigNumber order = toSecretNumber(factor.prime);
    require(BN_sub_word(order.get(), 1), CryptoError::Failed);
    if (!areInverse(rsa.publicExponent, factor.exponent, order)) return false;
    if (!areInverse(rsa.publicExponent, rsa.privateExponent, order)) return false;
  }
  return true;
}

bool isRsaPair(const KeyMaterial& open, const KeyMaterial& secret) {
  const RsaNumbers wanted = open.info().rsa();
  const RsaNumbers rsa = secret.info().rsa();
  if (!sameBytes(wanted.modulus, rsa.modulus) || !sameBytes(wanted.publicExponent, rsa.publicExponent))
    return false;
  return rsa.hasFactors ? rsaFactorsFit(rsa) : signsFor(secret, open);
}

/// The public value of a private DSA or DH key.
BigNumber powerOf(const KeyInfo& secret) {
  const FieldParameters field = secret.field();
  BigNumber y = toNumber({});
  require(
      BN_mod_exp_mont_consttime(y.get(), toNumber(field.g).get(), toSecretNumber(secret.fieldValue()).get(),
                                toNumber(field.p).get(), newNumberContext().get(), nullptr),
      CryptoError::InvalidKey);
  return y;
}

bool isFieldPair(const KeyInfo& open, const KeyInfo& secret) {
  const FieldParameters wanted = open.field();
  const FieldParameters field = secret.field();
  if (!sameBytes(wanted.p, field.p) || !sameBytes(wanted.q, field.q) || !sameBytes(wanted.g, field.g))
    return false;

  const BigNumber y = powerOf(secret);
  return !BN_is_one(y.get()) && equal(y, toNumber(open.fieldValue()));
}

using Group = Owned<EC_GROUP, EC_GROUP_free>;

/// SEC 1, C.2: a curve spelt out is the named one whose field, coefficients, base point, order and cofactor
/// it gives. Its seed proves nothing.
const Curve* findSpeltOutCurve(ByteView parameters) {
  const uint8_t* position = parameters.data();
  const Group group(d2i_ECPKParameters(nullptr, &position, static_cast<long>(parameters.size())));
  throwIfOutOfMemory();
  if (!group || position != parameters.data() + parameters.size()) return nullptr;
  const NumberContext context = newNumberContext();
  for (const Curve& curve : knownCurves()) {
    if (EC_GROUP_cmp(group.get(), cachedGroup(curve), context.get()) == 0) return &curve;
  }
  return nullptr;
}

/// The curve of a public key, which may spell it out.
const Curve& anyCurveOf(const KeyInfo& key) {
  if (const Curve* named = findCurve(key.identifier.parameters)) return *named;
  const Curve* spelt = findSpeltOutCurve(key.identifier.parameters);
  if (!spelt) throw JEXKRYException(CryptoError::InvalidKey, "not a curve that we know");
  return *spelt;
}

/// Either half may spell its curve out. Such a private key cannot sign here, but it is still its
/// certificate's, and a file that holds them both must keep them together.
bool isEcPair(const KeyInfo& open, const KeyInfo& secret) {
  const Curve& curve = anyCurveOf(secret);
  if (&anyCurveOf(open) != &curve) return false;
  const EC_GROUP* group = cachedGroup(curve);
  const EcPrivateNumbers numbers = secret.ecPrivate();
  const BigNumber scalar = toSecretNumber(numbers.scalar);
  if (BN_is_zero(scalar.get()) || BN_cmp(scalar.get(), EC_GROUP_get0_order(group)) >= 0) return false;

  const NumberContext context = newNumberContext();
  const Point product(allocated(EC_POINT_new(group)));
  require(EC_POINT_mul(group, product.get(), scalar.get(), nullptr, nullptr, context.get()),
          CryptoError::Failed);
  const auto isProduct = [&](ByteView encoded) {
    const Point point(allocated(EC_POINT_new(group)));
    return EC_POINT_oct2point(group, point.get(), encoded.data(), encoded.size(), context.get()) &&
           EC_POINT_cmp(group, point.get(), product.get(), context.get()) == 0;
  };
  // Other programs believe the copy inside the private key, so a wrong one spoils the key.
  return isProduct(open.key) && (numbers.point.empty() || isProduct(numbers.point));
}

bool isPair(const KeyMaterial& open, const KeyMaterial& secret) {
  if (secret.external()) return signsFor(secret, open);
  switch (open.info().algorithm) {
    case Key::RSA: return isRsaPair(open, secret);
    case Key::DSA:
    case Key::DH: return isFieldPair(open.info(), secret.info());
    case Key::EC: return isEcPair(open.info(), secret.info());
    case Key::Dilithium:
      return sameBytes(open.info().rawKey(), mldsa::publicKey(libraryContext(), secret.info().rawKey()));
    case Key::Kyber:
      return sameBytes(open.info().rawKey(), mlkem::publicKey(libraryContext(), secret.info().rawKey()));
    default:  // The curves of RFC 8410, whose public half libcrypto computes when it loads the private one.
      return EVP_PKEY_eq(open.pkey(), secret.pkey()) == 1;
  }
}

JEXBuffer bytesOf(const BigNumber& number) {
  JEXBuffer bytes(BN_num_bytes(number.get()));
  BN_bn2bin(number.get(), bytes.data());
  return bytes;
}

Point publicPointOf(const KeyInfo& key, const Curve& curve) {
  const EC_GROUP* group = cachedGroup(curve);
  Point point(allocated(EC_POINT_new(group)));
  require(key.isPrivate() ? EC_POINT_mul(group, point.get(), toSecretNumber(key.ecPrivate().scalar).get(),
                                         nullptr, nullptr, nullptr)
                          : EC_POINT_oct2point(group, point.get(), key.key.data(), key.key.size(), nullptr),
          CryptoError::InvalidKey);
  return point;
}

JEXBuffer uncompressedPointOf(const KeyInfo& key, const Curve& curve) {
  JEXBuffer point(curve.uncompressedPointSize());
  require(
      EC_POINT_point2oct(cachedGroup(curve), publicPointOf(key, curve).get(), POINT_CONVERSION_UNCOMPRESSED,
                         point.data(), point.size(), nullptr) == point.size(),
      CryptoError::InvalidKey);
  return point;
}

/// Whether a point is compressed makes no difference to it.
JEXBuffer xCoordinateOf(const KeyInfo& key) {
  const Curve& curve = anyCurveOf(key);
  const BigNumber x = toNumber({});
  require(EC_POINT_get_affine_coordinates(cachedGroup(curve), publicPointOf(key, curve).get(), x.get(),
                                          nullptr, nullptr),
          CryptoError::InvalidKey);
  return bytesOf(x);
}

/// SEC 1, 2.3.3: x follows the first byte of a point, whatever its form, so that most points differ before
/// either is decoded. A compressed point is x alone; the others add y, which is as long.
ByteView xBytesOf(ByteView point) {
  if (point.empty()) return point;
  const size_t rest = point.size() - 1;
  return point.subspan(1, point[0] == 2 || point[0] == 3 ? rest : rest / 2);
}

JEXBuffer rawPublicKeyOf(const KeyMaterial& secret) {
  const KeyInfo& info = secret.info();
  if (info.algorithm == Key::Dilithium) return JEXBuffer(mldsa::publicKey(libraryContext(), info.rawKey()));
  if (info.algorithm == Key::Kyber) return JEXBuffer(mlkem::publicKey(libraryContext(), info.rawKey()));
  size_t size = 0;
  require(EVP_PKEY_get_raw_public_key(secret.pkey(), nullptr, &size), CryptoError::InvalidKey);
  JEXBuffer bytes(size);
  require(EVP_PKEY_get_raw_public_key(secret.pkey(), bytes.data(), &size), CryptoError::InvalidKey);
  return bytes;
}

}  // namespace

JEXBuffer JEXKRYUtility::getPairFingerprint(const JEXKRYKey& key) {
  const LibcryptoScope scope;
  const KeyInfo& info = key.material().info();
  switch (info.algorithm) {
    case Key::RSA: return JEXBuffer(info.rsa().modulus);
    case Key::DSA:
    case Key::DH: return info.isPrivate() ? bytesOf(powerOf(info)) : JEXBuffer(info.fieldValue());
    case Key::EC: return xCoordinateOf(info);
    default: return info.isPrivate() ? rawPublicKeyOf(key.material()) : JEXBuffer(info.key);
  }
}

bool JEXKRYUtility::isSamePublicKey(ByteView subjectPublicKeyInfo, ByteView other) {
  if (sameBytes(subjectPublicKeyInfo, other)) return true;
  return holds([&] {
    const KeyInfo one = KeyInfo::ofPublic(subjectPublicKeyInfo);
    const KeyInfo two = KeyInfo::ofPublic(other);
    if (one.algorithm != two.algorithm) return false;
    switch (one.algorithm) {
      case Key::RSA:
        return sameBytes(one.rsa().modulus, two.rsa().modulus) &&
               sameBytes(one.rsa().publicExponent, two.rsa().publicExponent);
      case Key::DSA:
      case Key::DH: {
        const FieldParameters field = one.field(), otherField = two.field();
        return sameBytes(field.p, otherField.p) && sameBytes(field.q, otherField.q) &&
               sameBytes(field.g, otherField.g) && sameBytes(one.fieldValue(), two.fieldValue());
      }
      case Key::EC: {
        if (!sameBytes(xBytesOf(one.key), xBytesOf(two.key))) return false;
        const Curve& curve = anyCurveOf(one);
        return &curve == &anyCurveOf(two) &&
               uncompressedPointOf(one, curve) == uncompressedPointOf(two, curve);
      }
      default: return false;  // Their keys have one encoding only.
    }
  });
}

size_t JEXKRYUtility::hashOfPublicKey(ByteView subjectPublicKeyInfo) {
  const std::hash<std::string_view> hash;
  try {
    const KeyInfo key = KeyInfo::ofPublic(subjectPublicKeyInfo);
    switch (key.algorithm) {
      case Key::RSA: {
        const RsaNumbers rsa = key.rsa();
        return hash(asText(rsa.modulus)) * 31 + hash(asText(rsa.publicExponent));
      }
      case Key::DSA:
      case Key::DH: return hash(asText(key.fieldValue()));
      // The parity of y and the curve's name are left to isSamePublicKey(), which must decode them.
      case Key::EC: return hash(asText(xBytesOf(key.key)));
      default: break;
    }
  } catch (const JEXASNException&) {
  } catch (const JEXKRYException&) {
  }
  return hash(asText(subjectPublicKeyInfo));  // Which is one key only with the same encoding.
}

JEXKRYKey JEXKRYUtility::derivePublicKey(const JEXKRYKey& privateKey) {
  const LibcryptoScope scope;
  const KeyInfo info = KeyInfo::ofPrivate(privateKey.getKeyBlob());
  ByteView parameters = info.identifier.parameters;
  JEXBuffer key;
  DerWriter writer(key);
  switch (info.algorithm) {
    case Key::RSA:
      parameters = JEXASNNull::kEncoding;
      writer.nest(AsnTag::Sequence, [&] {
        writer.add_unsigned(info.rsa().modulus);
        writer.add_unsigned(info.rsa().publicExponent);
      });
      break;
    case Key::DSA: writer.add_unsigned(bytesOf(powerOf(info))); break;
    case Key::EC: key = uncompressedPointOf(info, info.curve()); break;
    default: throw JEXKRYException(CryptoError::UnsupportedAlgorithm);
  }
  return JEXKRYKey::fromPublicKeyInfo(encodePublicKeyInfo(info.algorithm, parameters, key));
}

bool JEXKRYUtility::checkKeyPair(const JEXKRYKeyPair& pair, Factory factory) {
  requireSoftware(factory);
  const JEXKRYKey& open = pair.getPublicKey();
  const JEXKRYKey& secret = pair.getPrivateKey();
  if (open.getType() != JEXKRYKey::Type::Public || secret.getType() != JEXKRYKey::Type::Private) return false;
  if (open.getAlgorithm() != secret.getAlgorithm()) return false;

  return holds([&] { return isPair(open.material(), secret.material()); });
}

}  // namespace jex
