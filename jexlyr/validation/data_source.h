// Where validators find certificates and CRLs.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "jexlyr/store/cert_record.h"
#include "jexlyr/validation/crl_record.h"

namespace jex {

class JEXDataStore;
class JEXDBManager;

/// Names are whole DER encodings. An answer may hold more than was asked for: validators check the names, as
/// they check everything else.
///
/// A source that cannot answer throws a JEXException; for CRLs, that ends the validation with
/// ValidationStatus::NoCrlSource. Validators share their sources, also between threads.
class JEXDataSource {
 public:
  virtual ~JEXDataSource() = default;

  virtual const char* getInstanceName() const = 0;
  virtual bool isKindOf(std::string_view name) const { return name == "JEXDataSource"; }

  /// The certificates that may have signed under this name.
  virtual std::vector<CertRef> getCACertificates(ByteView subject) const = 0;
  /// The CRLs of an issuer, complete and delta, oldest first.
  virtual std::vector<CrlRef> getCRLs(ByteView issuer) const = 0;
  /// Further CRLs of an issuer, where those that concern only CAs are kept apart.
  virtual std::vector<CrlRef> getARLs(ByteView /*issuer*/) const { return {}; }
};

using SourceRef = std::shared_ptr<const JEXDataSource>;

/// Elements in the order of their priority, which is that of their insertion, each of them once.
template <class T>
class JEXPrioritySet {
 public:
  JEXPrioritySet() = default;
  JEXPrioritySet(std::initializer_list<T> elements) {
    for (const T& element : elements) insert(element);
  }

  void insert(T element) {
    if (std::find(begin(), end(), element) == end()) elements_.push_back(std::move(element));
  }

  bool empty() const { return elements_.empty(); }
  auto begin() const { return elements_.begin(); }
  auto end() const { return elements_.end(); }

 private:
  std::vector<T> elements_;
};

using SourceSet = JEXPrioritySet<SourceRef>;

/// A list of certificates that can be searched by subject. Filling it decodes and verifies nothing, and a
/// search meets, in each of its segments, only those whose subject hashes alike. It may be searched from
/// several threads once it is filled.
class CertificateIndex {
 public:
  /// Certificates beside the hashes of their subjects, grouped by those hashes when it is made. Indexes
  /// share them.
  class Segment {
   public:
    Segment() = default;
    Segment(std::vector<CertRef> certificates, std::vector<NameHash> subjects);

    bool empty() const { return certificates_.empty(); }
    /// Appends those whose subject hashes to `hash`, in the order in which they were given.
    void find(NameHash hash, std::vector<CertRef>& found) const;

   private:
    using Position = uint32_t;
    size_t bucketOf(NameHash subject) const;

    std::vector<CertRef> certificates_;
    std::vector<NameHash> subjects_;
    int bits_ = 0;
    /// The positions of the certificates, grouped by the bucket of their subject, each group in the order of
    /// addition; `starts_` gives where each group begins, and then the end of the last.
    std::vector<Position> starts_;
    std::vector<Position> positions_;
  };

  void add(const CertRef& certificate, NameHash subject);
  void add(std::shared_ptr<const Segment> segment);
  /// Those whose subject may be this name, in the order of their addition.
  std::vector<CertRef> find(ByteView subject) const;

 private:
  /// Those added singly since the last segment, grouped at the first search: an index is made anew after
  /// each change to a store, and some are never searched.
  const Segment& singles() const;
  std::shared_ptr<const Segment> takeSingles();

  std::vector<std::shared_ptr<const Segment>> segments_;
  std::vector<CertRef> singleCertificates_;
  std::vector<NameHash> singleSubjects_;
  mutable std::unique_ptr<std::once_flag> singlesMade_ = std::make_unique<std::once_flag>();
  mutable std::unique_ptr<const Segment> singles_;
};

/// What a store holds at one moment.
struct StoreSnapshot {
  enum class Take { All, TrustedOnly };

  /// The certificates of the certificate items, then those of the key+certificate items.
  static CertificateIndex certificates(const JEXDataStore& store, Take take);
  static std::vector<CrlRef> crls(const JEXDataStore& store);

  /// The same certificates in two parts. Whether one that names itself as its issuer really signed itself is
  /// left to the validation that meets it, so that no signature is checked for a root that is never used.
  struct Split {
    CertificateIndex selfIssued;
    CertificateIndex others;
  };
  static Split splitCertificates(const JEXDataStore& store, Take take);
};

class JEXMemoryDataSource : public JEXDataSource {
 public:
  explicit JEXMemoryDataSource(CertificateIndex certificates, std::vector<CrlRef> crls = {})
      : certificates_(std::move(certificates)), crls_(std::move(crls)) {}

  const char* getInstanceName() const override { return "JEXMemoryDataSource"; }
  std::vector<CertRef> getCACertificates(ByteView subject) const override;
  std::vector<CrlRef> getCRLs(ByteView issuer) const override;

 private:
  CertificateIndex certificates_;
  std::vector<CrlRef> crls_;
};

// Sources over a database. They read it when they are made, and do not depend on it afterwards.

/// The trusted certificates of a store.
struct JEXTrustPoints : JEXMemoryDataSource {
  explicit JEXTrustPoints(const JEXDataStore& store);
};

/// The certificates of a store of any kind.
struct JEXP12DataSource : JEXMemoryDataSource {
  explicit JEXP12DataSource(const JEXDataStore& store);
};

/// The trusted certificates of a key database.
struct JEXDBTrustPoints : JEXTrustPoints {
  explicit JEXDBTrustPoints(const JEXDBManager& database);
};

/// The certificates and CRLs of a key database.
struct JEXDBDataSource : JEXMemoryDataSource {
  explicit JEXDBDataSource(const JEXDBManager& database);
};

}  // namespace jex
