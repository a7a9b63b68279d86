#include "runtime/armour.h"

#include <climits>
#include <cstdio>

#include "asn1/object.h"
#include "base/base64.h"
#include "runtime/files.h"
#include "runtime/frame.h"
#include "runtime/memory.h"

namespace jex {
namespace {

constexpr std::string_view kMessageBegin = "-----BEGIN PRIVACY-ENHANCED MESSAGE-----";
constexpr std::string_view kMessageHeaders[] = {"Proc-Type: 4,MIC-ONLY", "Content-Domain: RFC822",
                                                "Originator-Certificate:"};

std::string_view labelOf(JEXKM_Base64MsgType type) {
  switch (type) {
    case JEXKM_BASE64_PEM_MESSAGE: return "PRIVACY-ENHANCED MESSAGE";
    case JEXKM_BASE64_CERTIFICATE: return "CERTIFICATE";
    case JEXKM_BASE64_CERT_REQUEST: return "NEW CERTIFICATE REQUEST";
    case JEXKM_BASE64_X509_CERTIFICATE: return "X509 CERTIFICATE";
    case JEXKM_BASE64_PKCS7: return "PKCS #7 SIGNED DATA";
    case JEXKM_BASE64_SECRET_KEY: return "SECRET KEY";
    default: return {};
  }
}

template <class Byte>
int handOutCoded(Byte** out, uint32_t* outLen, ByteView in, JEXBuffer (*code)(ByteView), int failure) {
  if (!out || !outLen) return JEXKM_ERR_NULL_PARAMETER;
  clearOutputs(out, outLen);
  try {
    handOutBytes(code(in), out, outLen);
    return JEXKM_OK;
  } catch (const JEXException&) {
    return failure;
  }
}

/// The common beginning of the file readers; `read` gets the file's text.
template <class Byte, class Read>
int readInputFile(Byte** out, uint32_t* outLen, const char* path, Read read) {
  clearOutputs(out, outLen);
  if (!out || !outLen || !path) return JEXKM_ERR_NULL_PARAMETER;
  if (!JEXKM_IsFilePresent(path)) return JEXKM_ERR_FILE_OPEN_NOT_EXIST;
  JEXBuffer content = JEXBuffer::secret();
  if (JEXUtility::readBinaryFile(path, content) != 0) return JEXKM_ERR_FILE_OPEN_TO_READ;
  return read(asText(content));
}

/// Through the host's own stream, so that the text keeps its place among what the host prints.
int writeToStandardOutput(ByteView text) {
  const bool written = text.empty() || std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  return written && std::fflush(stdout) == 0 ? JEXKM_OK : JEXKM_ERR_FILE_WRITE;
}

bool endsCertificate(std::string_view line) {
  return KMB64_CompareNoBlanks(line, "MIC-Info: RSA-MD2,RSA,") == 0 ||
         KMB64_CompareNoBlanks(line, "MIC-Info: RSA-MD5,RSA,") == 0;
}

/// The Base64 of the originator's certificate; empty if the text holds no such message.
JEXString originatorCertificate(std::string_view text) {
  while (JEXUtility::trim(JEXUtility::takeLine(text)) != kMessageBegin) {
    if (text.empty()) return {};
  }
  for (const std::string_view header : kMessageHeaders) {
    // With its line end, which a comparison does not skip, so that a line cut short is no header.
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end == text.npos ? text.size() : end + 1);
    text.remove_prefix(line.size());
    if (line.empty() || KMB64_CompareNoBlanks(line, header) != 0) return {};
  }
  for (JEXString base64; !text.empty();) {
    const std::string_view line = JEXUtility::trim(JEXUtility::takeLine(text));
    if (endsCertificate(line)) return base64;
    base64 += line;
  }
  return {};
}

void skipBlanks(std::string_view& text) {
  text.remove_prefix(std::min(text.find_first_not_of(" \t"), text.size()));
}

int lowerCase(unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

}  // namespace

int KMB64_EncodeBufToBuf(char** out, uint32_t* outLen, ByteView in) {
  return handOutCoded(out, outLen, in, JEXKRYUtility::encodeData_BASE64, JEXKM_ERR_BASE64_ENCODING);
}

int KMB64_DecodeBufToBuf(uint8_t** out, uint32_t* outLen, ByteView in) {
  return handOutCoded(out, outLen, in, JEXKRYUtility::decodeData_BASE64, JEXKM_ERR_BASE64_DECODING);
}

int KMB64_EncodeFileToBuf(char** out, uint32_t* outLen, const char* path) {
  return readInputFile(out, outLen, path, [&](std::string_view text) {
    return KMB64_EncodeBufToBuf(out, outLen, asBytes(text));
  });
}

int KMB64_WriteArmoredFile(const char* path, const char* b64, int len, JEXKM_Base64MsgType type) {
  if (!b64 || len == 0) return JEXKM_ERR_NULL_PARAMETER;
  if (type == JEXKM_BASE64_INVALID) return JEXKM_ERR_BASE64_INVALID_MSGTYPE;
  const JEXBuffer text = armourBase64(std::string_view(b64, std::max(len, 0)), labelOf(type));
  if (!path) return writeToStandardOutput(text);
  return codeOf(
      writeFile(path, text, type == JEXKM_BASE64_SECRET_KEY ? WriteMode::Private : WriteMode::Public));
}

int writeArmouredDer(const char* path, ByteView der, JEXKM_Base64MsgType type) {
  const JEXBuffer base64 = JEXKRYUtility::encodeData_BASE64(der);
  if (base64.size() > INT_MAX) return JEXKM_ERR_BASE64_ENCODING;
  return KMB64_WriteArmoredFile(path, asText(base64).data(), static_cast<int>(base64.size()), type);
}

int KMLYR_WriteCertToBase64ArmorFile(const char* path, const JEXASNObject& certificate) {
  const JEXTraceScope scope("KMLYR_WriteCertToBase64ArmorFile()");
  if (!path) return JEXKM_ERR_NULL_PARAMETER;
  JEXBuffer scratch;
  return writeArmouredDer(path, certificate.get_encoding(scratch), JEXKM_BASE64_CERTIFICATE);
}

int KMB64_DearmorFileToBuf(uint8_t** out, uint32_t* outLen, const char* path) {
  return readInputFile(out, outLen, path, [&](std::string_view text) {
    JEXBuffer bytes;
    switch (JEXUtility::Base64DearmorPemToBuf(bytes, text)) {
      case JEXUtility::DearmorResult::Decoded: handOutBytes(bytes, out, outLen); return JEXKM_OK;
      case JEXUtility::DearmorResult::BadBase64: return JEXKM_ERR_BASE64_DECODING;
      default: return JEXKM_ERR_BASE64_INVALID_DATA;
    }
  });
}

int KMB64_ReadPemMessageFile(uint8_t** out, uint32_t* outLen, const char* path) {
  return readInputFile(out, outLen, path, [&](std::string_view text) {
    const JEXString base64 = originatorCertificate(text);
    return base64.empty() ? JEXKM_ERR_BASE64_INVALID_DATA
                          : KMB64_DecodeBufToBuf(out, outLen, asBytes(base64));
  });
}

int KMB64_CompareNoBlanks(std::string_view line, std::string_view pattern) {
  while (!line.empty() && !pattern.empty()) {
    skipBlanks(line);
    skipBlanks(pattern);
    if (line.empty() || pattern.empty()) return pattern.empty() - line.empty();
    if (const int difference = lowerCase(line.front()) - lowerCase(pattern.front())) return difference;
    line.remove_prefix(1);
    pattern.remove_prefix(1);
  }
  return 0;
}

}  // namespace jex

using namespace jex;

int JEXKM_Base64EncodeBufToBuf(const uint8_t* in, uint32_t inLen, char** out, uint32_t* outLen) {
  return exportEntry("JEXKM_Base64EncodeBufToBuf",
                     [&] { return KMB64_EncodeBufToBuf(out, outLen, bytesOrEmpty(in, inLen)); });
}

int JEXKM_Base64DecodeBufToBuf(const char* in, uint32_t inLen, uint8_t** out, uint32_t* outLen) {
  return exportEntry("JEXKM_Base64DecodeBufToBuf",
                     [&] { return KMB64_DecodeBufToBuf(out, outLen, bytesOrEmpty(in, inLen)); });
}

int JEXKM_Base64WriteEncodedBuf(const char* b64, int len, const char* file, JEXKM_Base64MsgType type) {
  return exportEntry("JEXKM_Base64WriteEncodedBuf",
                     [&] { return KMB64_WriteArmoredFile(file, b64, len, type); });
}

int JEXKM_Base64DecodeFileToBuf(const char* file, uint8_t** out, uint32_t* outLen) {
  return exportEntry("JEXKM_Base64DecodeFileToBuf", [&] {
    if (KMB64_DearmorFileToBuf(out, outLen, file) == JEXKM_OK) return JEXKM_OK;
    return KMB64_ReadPemMessageFile(out, outLen, file);
  });
}
