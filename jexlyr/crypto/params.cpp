/*
 * Moves numbers between big-endian bytes and libcrypto, and builds keys from named values. Calls
 * of number() and text() gather entries in params_, which toKey() closes and hands over. Number
 * entries point into the buffers of numbers_, so those must last until toKey() has run.
 */
#include "jexlyr/crypto/params.h"

#include <bit>

namespace jex {

BigNumber toNumber(ByteView magnitude) {
  return BigNumber(allocated(BN_bin2bn(magnitude.data(), static_cast<int>(magnitude.size()), nullptr)));
}

BigNumber toSecretNumber(ByteView magnitude) {
  BigNumber number = toNumber(magnitude);
  BN_set_flags(number.get(), BN_FLG_CONSTTIME);
  return number;
}

JEXBuffer numberOf(const EVP_PKEY* key, const char* name) {
  // EVP_PKEY_get_bn_param() would leave a copy on the stack.
  JEXBuffer number = JEXBuffer::secret();
  number.resize(kMaxNumberSize);
  OSSL_PARAM query[] = {OSSL_PARAM_construct_BN(name, number.data(), number.size()), OSSL_PARAM_END};
  // The call can succeed without writing a name that the key does not know, so success alone
  // proves nothing.
  require(EVP_PKEY_get_params(key, query) && OSSL_PARAM_modified(query), CryptoError::InvalidKey);
  number.resize(query[0].return_size);
  if constexpr (std::endian::native == std::endian::little) std::reverse(number.begin(), number.end());
  return number;
}

Params& Params::number(const char* name, ByteView magnitude) {
  JEXBuffer& native = numbers_.emplace_back(JEXBuffer::secret(magnitude));
  // An empty magnitude means zero and is passed as one zero byte.
  if (native.empty()) native.append(0);
  if constexpr (std::endian::native == std::endian::little) std::reverse(native.begin(), native.end());
  params_.push_back(OSSL_PARAM_construct_BN(name, native.data(), native.size()));
  return *this;
}

Params& Params::text(const char* name, const char* value) {
  params_.push_back(OSSL_PARAM_construct_utf8_string(name, const_cast<char*>(value), 0));
  return *this;
}

Pkey Params::toKey(const char* algorithm, int selection) {
  // The terminator stays in the list, so a value added after this call would not be read.
  params_.push_back(OSSL_PARAM_construct_end());
  const PkeyContext context(EVP_PKEY_CTX_new_from_name(libraryContext(), algorithm, nullptr));
  EVP_PKEY* key = nullptr;
  require(context && EVP_PKEY_fromdata_init(context.get()) > 0 &&
              EVP_PKEY_fromdata(context.get(), &key, selection, params_.data()) > 0,
          CryptoError::InvalidKey);
  return Pkey(key);
}

}  // namespace jex
