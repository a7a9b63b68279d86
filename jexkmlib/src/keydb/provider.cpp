// Choosing the cryptographic provider, and FIPS mode.

#include "jexkm/provider.h"

#include <algorithm>
#include <mutex>

#include "base/scope_exit.h"
#include "runtime/debug_log.h"
#include "runtime/frame.h"
#include "runtime/jexkmglobals.h"

namespace jex {
namespace {

using Kind = KMLYR_CryptoProviderKind;

// The values for which KMLYR_GetMaxCryptoKeySize reports a size other than 0.
constexpr JEXKM_CryptoAlgorithm kAlgorithmsInUse[] = {1, 2, 4, 5, 6, 7};

// Held by switchFipsMode over both its test and its change. A direct call of JEXKM_SetCryptoInfo
// does not take it.
constinit std::mutex fipsSwitchMutex;

// Returns the kind that was really attached, which can differ from the one asked for: the default
// provider with fips set yields NoxFips. The BSAFE branch ignores fips, so JEXKM_SetCryptoInfo has
// to refuse that pair beforehand.
Kind attachProvider(JEXKRYCompositeAlgorithmFactory& factory, uint8_t provider, bool fips) {
  switch (provider) {
    case JEXKM_PROVIDER_NOX:
      debugLog("KMLYR_SetCryptoInfo(1 args) 0010 attach NOX");
      factory.attachImpl(JEXKRYAttachInfo::NOX(fips));
      return fips ? Kind::NoxFips : Kind::Nox;
    case JEXKM_PROVIDER_BSAFE:
      debugLog("KMLYR_SetCryptoInfo(1 args) 0020 attach BSAFE");
      factory.attachImpl(JEXKRYAttachInfo::BSAFE());
      return Kind::Bsafe;
    default:
      debugLog("KMLYR_SetCryptoInfo(1 args) 0030 attach SOFTWARE (system default)");
      factory.attachImpl(fips ? JEXKRYAttachInfo::NOX(true) : JEXKRYAttachInfo::SOFTWARE());
      return fips ? Kind::NoxFips : Kind::Software;
  }
}

int KMLYR_SetCryptoInfo(const JEXKM_CryptoInfo& info) {
  return engineEntry("KMLYR_SetCryptoInfo()", [&] {
    // Any value other than JEXKM_FIPS_ON means off.
    const bool fips = info.fipsMode == JEXKM_FIPS_ON;
    const auto factory = std::make_shared<JEXKRYCompositeAlgorithmFactory>();
    // Starts as the present kind and is read by the scope exit below. After a failed attach the
    // new factory is therefore installed under the old kind, so the kind alone does not prove that
    // a provider is at work.
    Kind kind = providerKind();
    // Also after a failure, without a provider: who asked for FIPS mode must not go on without it.
    const ScopeExit install([&] { replaceFactory(factory, kind); });
    try {
      kind = attachProvider(*factory, info.provider, fips);
      return JEXKM_OK;
    } catch (const JEXException& exception) {
      // With FIPS off the exception goes on to engineEntry; with FIPS on, every JEXException
      // becomes the one code.
      if (!fips) throw;
      KMLYR_GetErrorCode(exception);  // For its trace record.
      return JEXKM_ERR_FIPS_NOT_SUPPORTED;
    }
  });
}

/// Whether the provider at work is one that switching to this mode attaches.
bool isInForce(bool fips) {
  const SharedFactory factory = processFactory();
  // Must come before the look at the kind, which may be left over from a provider that is gone.
  if (!factory || !factory->policy()) return false;
  const Kind kind = providerKind();
  // Software does not count for the mode without FIPS, because switchFipsMode attaches only NOX or
  // BSAFE. Switching FIPS off under Software thus still brings in one of these.
  return fips ? kind == Kind::NoxFips : kind == Kind::Nox || kind == Kind::Bsafe;
}

// Taking the struct by value lets callers write it in braces and still gives JEXKM_SetCryptoInfo
// an address.
int choose(JEXKM_CryptoInfo info) { return JEXKM_SetCryptoInfo(&info); }

int switchFipsMode(bool on) {
  const std::scoped_lock lock(fipsSwitchMutex);
  if (isInForce(on)) return JEXKM_OK;
  // There is no second choice with FIPS on; a failure is returned as it is.
  if (on) return choose({JEXKM_FIPS_ON, JEXKM_PROVIDER_NOX});
  // Without FIPS, BSAFE is tried when NOX fails, and the caller then sees only the outcome of
  // BSAFE.
  if (choose({JEXKM_FIPS_OFF, JEXKM_PROVIDER_NOX}) == JEXKM_OK) return JEXKM_OK;
  return choose({JEXKM_FIPS_OFF, JEXKM_PROVIDER_BSAFE});
}

bool KMLYR_IsKRBGenerationAllowed(JEXKM_CryptoAlgorithm /*algorithm*/) {
  const JEXTraceScope scope("KMLYR_IsKRBGenerationAllowed()");
  return false;
}

uint32_t KMLYR_GetMaxCryptoKeySize(JEXKM_CryptoAlgorithm algorithm) {
  const JEXTraceScope scope("KMLYR_GetMaxCryptoKeySize()");
  // A listed algorithm such as 4 gets JEXKM_UNLIMITED_KEY_SIZE, while 3, which is not in the list,
  // gets 0.
  const bool inUse = std::count(std::begin(kAlgorithmsInUse), std::end(kAlgorithmsInUse), algorithm) != 0;
  const uint32_t size = inUse ? JEXKM_UNLIMITED_KEY_SIZE : 0;
  debugLog("alg=%d, returnValue=%u", algorithm, size);
  return size;
}

}  // namespace
}  // namespace jex

using namespace jex;

int JEXKM_SetCryptoInfo(const JEXKM_CryptoInfo* info) {
  return exportEntry("JEXKM_SetCryptoInfo", [&] {
    // Refused before KMLYR_SetCryptoInfo runs, because that replaces the factory even when it
    // fails. A bad argument thus leaves the present provider in place.
    if (!info || info->provider > JEXKM_PROVIDER_NOX) return JEXKM_ERR_PARAMETER;
    if (info->fipsMode == JEXKM_FIPS_ON && info->provider == JEXKM_PROVIDER_BSAFE) {
      return JEXKM_ERR_FIPS_CONFLICT_SETTING;
    }
    return KMLYR_SetCryptoInfo(*info);
  });
}

int JEXKM_SetFIPSOn(int on) {
  return exportEntry("JEXKM_SetFIPSOn", [&] {
    traceValue("on", on != 0);
    return traceFailure(switchFipsMode(on != 0));
  });
}

int JEXKM_IsKRBGenerationAllowed(JEXKM_CryptoAlgorithm alg) {
  const JEXTraceScope scope("JEXKM_IsKRBGenerationAllowed(JEXKM_CryptoAlgorithm alg)");
  return KMLYR_IsKRBGenerationAllowed(alg);
}

uint32_t JEXKM_GetMaxCryptoKeySize(JEXKM_CryptoAlgorithm alg) {
  const JEXTraceScope scope("JEXKM_GetMaxCryptoKeySize(JEXKM_CryptoAlgorithm alg)");
  return KMLYR_GetMaxCryptoKeySize(alg);
}
