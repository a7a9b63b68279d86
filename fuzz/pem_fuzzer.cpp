// A PEM file or, so that changes get past the Base64, pairs of a label (UTF8String) and a value from which
// one is made. It is decoded and imported. What is decoded must survive being encoded again.

#include "base/base64.h"
#include "fuzz/support/harness.h"

using namespace jex;
using namespace jex::fuzz;

namespace {

JEXBuffer textFor(ByteView input) {
  const std::vector<AsnElement> values = valuesOf(input);
  JEXBuffer text;
  for (size_t i = 1; i < values.size() && values[i - 1].tag == AsnTag::Utf8String; i += 2) {
    text.append(JEXUtility::pemdump(values[i].encoding, asText(values[i - 1].contents)));
  }
  return text.empty() ? JEXBuffer(input) : text;
}

bool isSlow(ByteView text) {
  try {
    for (PemReader reader(asText(text)); auto block = reader.next();) {
      if (asksForSlowDerivation(block->decode())) return true;
    }
  } catch (const JEXKRYException&) {  // The import ends there too.
  }
  return false;
}

void encodeAndDecode(ByteView bytes) {
  OutText text;
  requireOk(JEXKM_Base64EncodeBufToBuf(bytes.data(), bytes.size(), &text.data, &text.length));
  OutBytes again;
  requireOk(JEXKM_Base64DecodeBufToBuf(text.data, text.length, &again.data, &again.length));
  require(sameBytes(again.view(), bytes));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const JEXBuffer text = textFor({data, size});
  if (isSlow(text)) return 0;
  const std::string file = scratchFile("bundle.pem", text);

  const Database db;
  accepted(JEXKM_ImportKeysFromPFXFile(db.handle(), file.c_str(), kPassword));
  db.inspectAll();

  OutBytes first, bare;
  if (accepted(JEXKM_Base64DecodeFileToBuf(file.c_str(), &first.data, &first.length)) && first.length != 0) {
    encodeAndDecode(first.view());
  }
  accepted(JEXKM_Base64DecodeBufToBuf(asText({data, size}).data(), size, &bare.data, &bare.length));
  return 0;
}
