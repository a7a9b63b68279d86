#include "runtime/digests.h"

#include "base/memory.h"
#include "runtime/frame.h"
#include "runtime/jexkmglobals.h"
#include "runtime/memory.h"

namespace jex {
namespace {

using DigestMaker = std::unique_ptr<JEXKRYDigestAlgorithm> (JEXKRYAlgorithmFactory::*)() const;

void refuseUnless(bool acceptable, SourceLocation where = SourceLocation::current()) {
  if (!acceptable) throw JEXException(GeneralError::InvalidArgument, {}, where);
}

JEXKRYDigestAlgorithm& digestIn(const KMLYR_Algorithm* algorithm) {
  refuseUnless(algorithm && algorithm->kind == KMLYR_Algorithm::kDigest && algorithm->impl);
  return *algorithm->impl;
}

int makeDigest(LocatedText name, DigestMaker make, KMLYR_Algorithm* algorithm) {
  return engineEntry(name, [&] {
    const SharedFactory factory = requireFactory();
    const std::scoped_lock lock(digestMutex());
    refuseUnless(algorithm);
    auto digest = (*factory.*make)();
    if (!digest) return JEXKM_ERR_CRYPTO_UNSUPPORTED_ALGORITHM;
    *algorithm = {KMLYR_Algorithm::kDigest, digest.release()};
    return JEXKM_OK;
  });
}

ByteView KMLYR_ConvertBuffer(const KMLYR_Buffer* from) {
  const JEXTraceScope scope("KMLYR_ConvertBuffer()");
  return from ? bytesOrEmpty(from->data, from->length) : ByteView();
}

void KMLYR_ConvertBuffer(const JEXBuffer& from, KMLYR_Buffer& to) {
  const JEXTraceScope scope("KMLYR_ConvertBuffer()");
  to = {};
  if (from.empty()) return;
  auto block = newCallerArray<uint8_t>(from.size());
  std::copy(from.begin(), from.end(), block.get());
  to = {from.size(), block.release()};
}

}  // namespace

int KMLYR_Make_SHA1_DigestAlgorithm(KMLYR_Algorithm* algorithm) noexcept {
  return makeDigest("KMLYR_Make_SHA1_DigestAlgorithm()", &JEXKRYAlgorithmFactory::makeDigestAlgorithm_SHA1,
                    algorithm);
}

int KMLYR_Make_MD5_DigestAlgorithm(KMLYR_Algorithm* algorithm) noexcept {
  return makeDigest("KMLYR_Make_MD5_DigestAlgorithm()", &JEXKRYAlgorithmFactory::makeDigestAlgorithm_MD5,
                    algorithm);
}

int KMLYR_Make_MD2_DigestAlgorithm(KMLYR_Algorithm* algorithm) noexcept {
  return makeDigest("KMLYR_Make_MD2_DigestAlgorithm()", &JEXKRYAlgorithmFactory::makeDigestAlgorithm_MD2,
                    algorithm);
}

int KMLYR_DigestDataInit(KMLYR_Algorithm* algorithm) noexcept {
  return engineEntry("KMLYR_DigestDataInit()", [&] {
    digestIn(algorithm).digestInit();
    return JEXKM_OK;
  });
}

int KMLYR_DigestDataUpdate(KMLYR_Algorithm* algorithm, const KMLYR_Buffer* data) noexcept {
  return engineEntry("KMLYR_DigestDataUpdate()", [&] {
    digestIn(algorithm).digestUpdate(KMLYR_ConvertBuffer(data));
    return JEXKM_OK;
  });
}

int KMLYR_DigestDataFinal(KMLYR_Algorithm* algorithm, KMLYR_Buffer* digest) noexcept {
  return engineEntry("KMLYR_DigestDataFinal()", [&] {
    JEXKRYDigestAlgorithm& running = digestIn(algorithm);
    refuseUnless(digest);
    KMLYR_ConvertBuffer(running.digestFinal(), *digest);
    return JEXKM_OK;
  });
}

void KMLYR_InitBuffer(KMLYR_Buffer* buffer) noexcept {
  const JEXTraceScope scope("KMLYR_InitBuffer()");
  clearOutputs(buffer);
}

void KMLYR_FreeBuffer(KMLYR_Buffer* buffer) noexcept {
  const JEXTraceScope scope("KMLYR_FreeBuffer()");
  if (!buffer) return;
  if (buffer->data) jex_memset(buffer->data, 0, buffer->length);
  jex_free(buffer->data);
  KMLYR_InitBuffer(buffer);
}

void KMLYR_InitAlgorithm(KMLYR_Algorithm* algorithm) noexcept {
  const JEXTraceScope scope("KMLYR_InitAlgorithm()");
  clearOutputs(algorithm);
}

void KMLYR_FreeAlgorithm(KMLYR_Algorithm* algorithm) noexcept {
  const JEXTraceScope scope("KMLYR_FreeAlgorithm()");
  if (!algorithm) return;
  const std::unique_ptr<JEXKRYDigestAlgorithm> released(algorithm->impl);
  KMLYR_InitAlgorithm(algorithm);
}

}  // namespace jex
