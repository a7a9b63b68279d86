// The files and the images in memory, as they join the contract suite.
#include "store/contract.h"
#include "store/files.h"

namespace jex::test {
namespace {

class FileSite : public Site {
 public:
  FileSite(std::string name, bool strong) : name_(std::move(name)) { createStore(name_, strong); }

  std::unique_ptr<JEXDataStore> open(const char* text, bool readOnly) override {
    return openStore(name_, text, readOnly);
  }

 private:
  std::string name_;
};

class ImageSite : public Site {
 public:
  std::unique_ptr<JEXDataStore> open(const char* text, bool readOnly) override {
    return JEXUtility::openDataStoreString(password(text), image_, readOnly);
  }

 protected:
  JEXSharedPtr<JEXString> image_ = makeShared<JEXString>();
};

struct Pkcs12ImageSite : ImageSite {
  explicit Pkcs12ImageSite(bool strong) {
    JEXUtility::openDataStoreString(password(kPassword), image_, false, strong);
  }
};

struct LyrImageSite : ImageSite {
  explicit LyrImageSite(bool strong) {
    createStore("a.kdb", strong);
    *image_ = readText("a.kdb");
  }

  bool holds(ItemKind kind) const override { return kind != ItemKind::Request && kind != ItemKind::Crl; }
};

template <class SiteType, class... Arguments>
StoreKind kind(const char* name, Arguments... arguments) {
  return {name, [=] { return std::make_unique<SiteType>(arguments...); }};
}

INSTANTIATE_TEST_SUITE_P(
    Software, StoreContract,
    testing::Values(kind<FileSite>("LyrFile", "a.kdb", false), kind<FileSite>("StrongLyrFile", "a.kdb", true),
                    kind<FileSite>("Pkcs12File", "a.p12", false),
                    kind<FileSite>("StrongPkcs12File", "a.p12", true), kind<LyrImageSite>("LyrImage", false),
                    kind<LyrImageSite>("StrongLyrImage", true), kind<Pkcs12ImageSite>("Pkcs12Image", false),
                    kind<Pkcs12ImageSite>("StrongPkcs12Image", true)),
    nameOfKind);

}  // namespace
}  // namespace jex::test
