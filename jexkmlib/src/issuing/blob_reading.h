// Stored domain parameters. Both answer JEXKM_OK when `parameters` is filled, JEXKM_ERR_KEY_GET_BY_LABEL when
// the label holds none that decode, or the code of the store's failure.
#pragma once

#include "asn1/parameters.h"
#include "jexlyr/store/data_store.h"

namespace jex {

[[nodiscard]] int KMLYR_GetDSAParms(const JEXDataStore& store, const char* label, JEXASNDssParms& parameters);
[[nodiscard]] int KMLYR_GetDiffieHellmanParms(const JEXDataStore& store, const char* label,
                                              JEXASNDHParms& parameters);

}  // namespace jex
