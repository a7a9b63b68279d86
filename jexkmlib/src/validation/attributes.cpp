// The attributes that steer a database's validation, and those that tell what it left behind.
#include "jexkm/runtime.h"
#include "jexkm/validation.h"
#include "registry/open_database.h"
#include "registry/ozmval.h"
#include "runtime/frame.h"

namespace jex {
namespace {

constexpr int kEveryEnumValue = 2;

JEXString readFileVersion() {
  constexpr std::string_view kName = "FileVersion:";
  const std::string_view block = jexkm_SCCSInfo;
  if (const size_t at = block.find(kName); at != std::string_view::npos) {
    const std::string_view value = JEXUtility::trim(block.substr(at + kName.size()));
    if (value.find_first_of("0123456789") == 0)
      return JEXString(value.substr(0, value.find_first_of(" \t\n\v\f\r")));
  }
  return "0.0.0.0";
}

/// Worked out once, as callers keep pointers into it.
const JEXString fileVersion = readFileVersion();

std::span<const JEXValidator> validatorsOf(const JEXKM_DBEntry& entry) {
  if (!entry.ozmVALMgr) throw int{JEXKM_ERR_INVALID_DB_HANDLE};
  return entry.ozmVALMgr->valManager().getValidators();
}

/// Null when the attribute has no value.
const JEXString* bufferAttribute(const JEXKM_DBEntry& entry, int id) {
  switch (id) {
    case JEXKM_ATTR_VALIDATION_TEXT:
      for (const JEXValidator& validator : validatorsOf(entry)) {
        if (!validator.getMethod().text.empty()) return &validator.getMethod().text;
      }
      return nullptr;
    case JEXKM_ATTR_VALIDATION_MESSAGE: {
      const auto validators = validatorsOf(entry);
      return validators.empty() ? nullptr : &validators.front().getMethod().message;
    }
    case JEXKM_ATTR_DATABASE_IMAGE: return entry.text.get();
    case JEXKM_ATTR_FILE_VERSION: return &fileVersion;
    default: throw int{JEXKM_ERR_PARAMETER};
  }
}

int KMLYR_attribute_set_buffer(JEXKM_DBEntry& entry, int id, const char* buffer, uint32_t length) {
  const JEXTraceScope scope("KMLYR_attribute_set_buffer()");
  JEXVALManager* manager = KMLYR_GetValMgr(entry);
  if (!manager) return JEXKM_ERR_INVALID_DB_HANDLE;
  if (id != JEXKM_ATTR_INITIAL_POLICY) return JEXKM_ERR_UNKNOWN;
  if (!buffer) return JEXKM_ERR_NULL_PARAMETER;

  const std::string_view label = length == 0 ? std::string_view(buffer) : std::string_view(buffer, length);
  const auto policy = JEXUtility::FindInitialPolicyCert(*entry.jexDataStore, label);
  traceDetail(policy ? "InitialPolicy found" : "InitialPolicy not found");
  if (!policy) return JEXKM_OK;
  for (JEXValidator& validator : manager->getValidators()) validator.getMethod().initialPolicy = *policy;
  return JEXKM_OK;
}

int KMLYR_attribute_set_enum(JEXKM_DBEntry& entry, int id, int value) {
  const JEXTraceScope scope("KMLYR_attribute_set_enum()");
  if (!KMLYR_GetValMgr(entry)) return JEXKM_ERR_INVALID_DB_HANDLE;
  if (id != JEXKM_ATTR_VALIDATION_OPTION) return JEXKM_ERR_PARAMETER;
  entry.ozmVALMgr->validationOption = value != 0;
  return JEXKM_OK;
}

}  // namespace
}  // namespace jex

using namespace jex;

int JEXKM_attribute_set_buffer(JEXKM_DB_HANDLE keyDbHandle, int id, const char* buffer, uint32_t length) {
  return guarded(
      [&] { return KMLYR_attribute_set_buffer(OpenDatabase(keyDbHandle).entry(), id, buffer, length); });
}

int JEXKM_attribute_get_buffer(JEXKM_DB_HANDLE keyDbHandle, int id, const char** data, uint32_t* length) {
  return exportEntry("JEXKM_attribute_get_buffer", keyDbHandle, [&] {
    if (!data || !length) return JEXKM_ERR_NULL_PARAMETER;
    const OpenDatabase db(keyDbHandle);
    *data = nullptr;
    *length = 0;
    if (const JEXString* value = bufferAttribute(db.entry(), id)) {
      *data = value->c_str();
      *length = static_cast<uint32_t>(value->size());
    }
    return JEXKM_OK;
  });
}

int JEXKM_attribute_set_enum(JEXKM_DB_HANDLE keyDbHandle, int id, int value) {
  return guarded([&] { return KMLYR_attribute_set_enum(OpenDatabase(keyDbHandle).entry(), id, value); });
}

int JEXKM_attribute_get_enum(JEXKM_DB_HANDLE /*keyDbHandle*/, int /*id*/, int* value) {
  if (!value) return JEXKM_ERR_NULL_PARAMETER;
  *value = kEveryEnumValue;
  return JEXKM_OK;
}

int JEXKM_attribute_set_numeric_value(JEXKM_DB_HANDLE /*keyDbHandle*/, int /*id*/, int /*value*/) {
  return JEXKM_OK;
}

int JEXKM_attribute_get_numeric_value(JEXKM_DB_HANDLE keyDbHandle, int id, int* value) {
  return guarded([&] {
    if (!value) return JEXKM_ERR_NULL_PARAMETER;
    const OpenDatabase db(keyDbHandle);
    *value = 0;
    if (id != JEXKM_ATTR_LAST_VALIDATION_RESULT) return JEXKM_ERR_PARAMETER;
    *value = db.entry().lastValidationResult;
    return JEXKM_OK;
  });
}
