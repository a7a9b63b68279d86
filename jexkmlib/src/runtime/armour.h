// Base64 and armoured files, with result codes. What `out` receives is a caller's block (runtime/memory.h),
// and null on failure. Code that needs no such block uses base/base64.h.
#pragma once

#include <string_view>

#include "base/buffer.h"
#include "jexkm/runtime.h"

namespace jex {

class JEXASNObject;

[[nodiscard]] int KMB64_EncodeBufToBuf(char** out, uint32_t* outLen, ByteView in);
[[nodiscard]] int KMB64_DecodeBufToBuf(uint8_t** out, uint32_t* outLen, ByteView in);
[[nodiscard]] int KMB64_EncodeFileToBuf(char** out, uint32_t* outLen, const char* path);

/// As JEXKM_Base64WriteEncodedBuf(); a null path is the standard output.
[[nodiscard]] int KMB64_WriteArmoredFile(const char* path, const char* b64, int len,
                                         JEXKM_Base64MsgType type);

/// Encodes `der` and writes it with KMB64_WriteArmoredFile().
[[nodiscard]] int writeArmouredDer(const char* path, ByteView der, JEXKM_Base64MsgType type);

[[nodiscard]] int KMLYR_WriteCertToBase64ArmorFile(const char* path, const JEXASNObject& certificate);

/// Decodes the file's first PEM block.
[[nodiscard]] int KMB64_DearmorFileToBuf(uint8_t** out, uint32_t* outLen, const char* path);

/// Decodes the originator's certificate of a MIC-ONLY message (RFC 1421).
[[nodiscard]] int KMB64_ReadPemMessageFile(uint8_t** out, uint32_t* outLen, const char* path);

/// 0 if the line begins with the pattern, or is the beginning of it, blanks, tabs and the case of letters
/// aside.
int KMB64_CompareNoBlanks(std::string_view line, std::string_view pattern);

}  // namespace jex
