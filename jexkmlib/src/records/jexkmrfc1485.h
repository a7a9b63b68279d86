// A parser and formatter of name text in the style of RFC 1485, over plain linked records. Every node and
// text is a block of JEXKM_Malloc().
#pragma once

#include <cstdint>

namespace jex {

/// One attribute of a relative distinguished name, in the order of the text.
struct RDN {
  RDN* next;
  char* type;
  char* value;  ///< Without its double quotes.
};

struct RDNSeq {
  RDNSeq* next;
  RDN* rdn;  ///< Null for an RDN without attributes.
};

enum class RdnResult {
  Ok = 0,
  NotNormalized = 1,  ///< An unclosed quote before a ";", or no memory for a copy of the text.
  UnclosedQuote = 3,  ///< Before a "," or a "+".
  NoEqualsSign = 4,
  OutOfMemory = 5,
};

/// The RDNs in the order of the encoding, so the last of the text first; release them with FreeRDNSeq(). A
/// null or empty text gives null. A failure leaves `*out` alone.
RdnResult ParseRDNSeq(const char* text, RDNSeq** out) noexcept;

/// Sets `*position` just behind the first separator outside double quotes or, without one, to the text's
/// length.
RdnResult FindNextSeparator(const char* text, int* position, char separator) noexcept;

/// Cuts the spaces off both ends, in place. Throws GeneralError::InvalidArgument for null.
char* TrimBlank(char* text);

/// Hands out "=" and the value, in double quotes if it needs them. Throws GeneralError::InvalidArgument for
/// null.
void MakeRFC1485String(const unsigned char* value, uint32_t length, char** out);

int CountRDNSeq(const RDNSeq* sequence) noexcept;
void FreeRDN(RDN* list) noexcept;
void FreeRDNSeq(RDNSeq* sequence) noexcept;

}  // namespace jex
