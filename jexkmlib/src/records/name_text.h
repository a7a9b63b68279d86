// From a caller's name record, by way of RFC 2253 text, to a distinguished name. Whatever a value holds, it
// becomes exactly one attribute.
#pragma once

#include <vector>

#include "asn1/name.h"
#include "jexkm/records.h"

namespace jex {

/// The attribute types that have a keyword in name text.
enum class NameAttribute : uint32_t {
  CommonName = 25,
  Country = 27,
  Locality = 28,
  StateOrProvince = 29,
  Organization = 30,
  OrganizationalUnit = 31,
  PostalCode = 32,
  EmailAddress = 33,
  DomainComponent = 34,
  Title = 40,
  Street = 41,
};

/// The name of the record's dnString or, without one, of its nine attribute fields. Throws a result code: one
/// of KMLYR_ConvertDNItemTo2253String(), or JEXKM_ERR_INVALID_DN_INPUT for text that is no name or an empty
/// one.
void KMLYR_BuildName(const JEXKM_DNItem* dn, JEXASNx500Name& name);

/// Replaces `out`. Answers JEXKM_ERR_NULL_PARAMETER, JEXKM_ERR_NUMBER_SIZE for fields of more than 923 bytes
/// together, and JEXKM_ERR_INVALID_DN_INPUT for fields without any value.
int KMLYR_ConvertDNItemTo2253String(const JEXKM_DNItem* dn, JEXString& out);

/// Appends `in` in normal form: keywords in upper case, and all units, like all domain components, at the
/// place of the first. What follows the last attribute is ignored.
void KMLYR_ConvertDNStringTo2253String(JEXString& out, std::string_view in);

/// Appends the values between the field's commas. "\," is a comma and "\\" a backslash within a value.
void KMLYR_GetOUArray(std::vector<JEXString>& values, const char* field);

/// Appends "keyword=value", or nothing for an empty value. Throws JEXKM_ERR_DN_TAG_NULL for a null keyword.
void KMLYR_AppendNameString(const char* value, const char* keyword, JEXString& out, bool withSeparator,
                            const char* separator = ",");
void KMLYR_AppendNameStringByType(const char* value, NameAttribute type, JEXString& out, bool withSeparator);

/// True for null, and for nothing but spaces.
bool KMLYR_IsEmptyString(const char* text);

/// Whether the value must stand in double quotes. Throws GeneralError::InvalidArgument for null.
bool NeedQuoteCheck(const char* value, size_t length);

}  // namespace jex
