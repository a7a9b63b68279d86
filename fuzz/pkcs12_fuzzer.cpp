// A PKCS#12 image or, so that changes get past the MAC, only its AuthenticatedSafe. It is opened and
// imported, and must list the same items after a rewrite.

#include <tuple>

#include "fuzz/support/harness.h"
#include "fuzz/support/sealing.h"
#include "jexlyr/store/pkcs12/contents.h"

using namespace jex;
using namespace jex::fuzz;
using namespace jex::pkcs12;

namespace {

auto summaryOf(const Contents& contents) {
  std::vector<std::tuple<ItemKind, JEXString, JEXString, bool, bool>> items;
  for (const Entry& entry : contents.entries) {
    const JEXStoreItem& item = entry.item;
    items.emplace_back(item.kind(), item.getLabelAsString(), asText(item.encoding()), item.isTrusted(),
                       item.isDefault());
  }
  std::ranges::sort(items);
  return items;
}

/// Below the public interface, where each rewrite would derive two new keys.
void rewrite(ByteView image) {
  static const Protection derivedOnce = [] {
    const Protection protection = Protection::ofPassword(asBytes(kPassword), kNormalIterations);
    return protection.forWriting(protection.vault);
  }();
  Container container = decode(image, derivedOnce, nullptr);
  container.protection = derivedOnce;
  Contents contents = Contents::read(std::move(container), nullptr);
  ItemTable table;
  contents.loadInto(table);

  std::optional<Contents> next;
  try {
    next = contents.with(table.items(), derivedOnce.vault);
  } catch (const JEXException&) {
    return;  // A secret does not decrypt.
  }
  const Container written = decode(encode(next->toContainer()), derivedOnce, nullptr);
  require(summaryOf(Contents::read(written, nullptr)) == summaryOf(contents));
}

void use(ByteView image) {
  const Database source(image);
  const Database target;
  if (!source.isOpen()) {
    require(!accepted(
        JEXKM_ImportKeysFromPFXData(target.handle(), image.data(), image.size(), kPassword, nullptr)));
    return;
  }
  source.inspectAll();
  accepted(JEXKM_ImportKeyDb(target.handle(), source.handle(), nullptr, nullptr));
  if (!image.empty()) rewrite(image);  // An empty image is a new database.
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ByteView input(data, size);
  if (asksForSlowDerivation(input)) return 0;

  const std::vector<AsnElement> whole = valuesOf(input);
  const std::vector<AsnElement> members = valuesOf(whole.empty() ? ByteView() : whole[0].contents);
  const bool isAuthenticatedSafe = !members.empty() && members[0].tag == AsnTag::Sequence;
  use(isAuthenticatedSafe ? sealedPkcs12(input) : JEXBuffer(input));
  return 0;
}
