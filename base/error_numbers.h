// The error numbers that the companion's exceptions carry, by family. The numbers are fixed: they appear in
// traces, and callers can read a validation status.
#pragma once

#include <cstdint>
#include <type_traits>

namespace jex {

enum class GeneralError : uint32_t {
  OutOfMemory = 571001,
  InvalidArgument = 571002,
  Unsupported = 571004,
  MutexCreate = 571005,
  MutexLock = 571006,
  MutexUnlock = 571007,
  MutexDestroy = 571008,
  ThreadCreate = 571009,
  ThreadWait = 571010,
  LibraryLoad = 571011,
  LibrarySymbol = 571012,
  NotInitialized = 571014,
  ListCannotGrow = 571015,
  Unusable = 571016,  ///< An empty shared pointer, or text that cannot be read.
};

enum class CryptoError : uint32_t {
  Failed = 572001,
  ProviderUnavailable = 572002,
  InvalidAlgorithm = 572003,
  InvalidParameters = 572004,
  KeyAlgorithmMismatch = 572005,
  UnsupportedAlgorithm = 572006,
  InvalidKey = 572007,
  KeyGeneration = 572008,
  Encryption = 572009,
  Decryption = 572010,
  Random = 572011,
  DigestStart = 572012,
  Digest = 572013,
  Sign = 572014,
  Verify = 572015,
  Encoding = 572016,
  ExtensionMissing = 572017,
  Decoding = 572018,
  KeyNotExtractable = 572019,
};

enum class DbError : uint32_t {
  Open = 574001,
  NotOpen = 574002,
  AlreadyOpen = 574003,
  Create = 574004,
  Delete = 574005,
  AccessDenied = 574006,
  Failed = 574007,
  Read = 574008,
  Write = 574009,
  Busy = 574010,
  RecordNotFound = 574012,
  InsertRefused = 574013,
  UpdateRefused = 574014,
  DeleteRefused = 574015,
  InvalidPassword = 574016,
  InvalidFileType = 574017,
  Corruption = 574019,
  DuplicateRecordId = 574020,
  DuplicateLabel = 574021,
  DuplicateSignature = 574022,
  DuplicateCertificate = 574023,
  DuplicateIssuerAndSerial = 574024,
  DuplicatePublicKey = 574025,
  DuplicateCrl = 574026,
  NoKeyTable = 574027,
  NoRequestTable = 574028,
  NoCrlTable = 574029,
  AlreadyExists = 574030,
  NotFound = 574031,
};

/// The verdict of a validation.
enum class ValidationStatus : uint32_t {
  Valid = 0,
  Failed = 575000,
  Internal = 575001,
  Malformed = 575002,
  Crypto = 575003,
  Database = 575004,
  RootNotTrusted = 575009,
  NoChain = 575010,
  BadSignature = 575011,
  SignatureAlgorithmMismatch = 575012,
  WrongVersion = 575013,
  VersionExcludesUniqueIds = 575014,
  VersionExcludesExtensions = 575015,
  NotYetValid = 575016,
  Expired = 575017,
  BadValidityPeriod = 575018,
  UnknownCriticalExtension = 575019,
  DuplicateExtension = 575020,
  BadIssuerAltName = 575024,
  IssuerNotCa = 575025,
  PathLengthWithNonCa = 575026,
  PathLengthExceeded = 575027,
  MissingRequiredExtension = 575028,
  BadBasicConstraints = 575029,
  BadSubjectAltName = 575030,
  InvalidChain = 575031,
  Revoked = 575032,
  UnrecognizedDistributionPoint = 575033,
  NameChainingFailed = 575034,
  CertNotInChain = 575035,
  VersionExcludesCriticalExtensions = 575038,
  MissingIssuingDistributionPointName = 575042,
  DistributionPointsDiffer = 575043,
  NoCrlSource = 575044,
  EmptyCaSubject = 575045,
  NamesDoNotChain = 575046,
  MissingSubjectAltName = 575047,
  UniqueIdMismatch = 575048,
  NameNotPermitted = 575049,
  NameExcluded = 575050,
  BasicConstraintsNotCritical = 575051,
  NameConstraintsNotCritical = 575052,
  NameConstraintsMinNotZero = 575053,
  NameConstraintsMaxPresent = 575054,
  UnsupportedNameConstraint = 575055,
  EmptyPolicyConstraints = 575056,
  BadCertPolicies = 575057,
  PoliciesNotAcceptable = 575058,
  BadAcceptablePolicies = 575059,
  PolicyMappingsCritical = 575060,
  Last = 575999,
};

enum class DirectoryError : uint32_t {
  Unreachable = 576002,
  QueryFailed = 576004,
  UserNotFound = 576008,
  InvalidPassword = 576009,
};

/// Stores other than key database files, and PKCS#11.
enum class StoreError : uint32_t {
  InvalidPassword = 577007,
  DuplicateLabel = 577009,
  DuplicateSignature = 577010,
  DuplicatePublicKey = 577011,
  DuplicateCertificate = 577012,
  DuplicateIssuerAndSerial = 577013,
  IncorrectPin = 577014,
  FunctionFailed = 577903,
  ObjectFunctionFailed = 577905,
  SessionFailed = 577909,
  TokenFailed = 577910,
};

/// The outcome of an ASN.1 operation: 0, or 0x04E80000 and a reason.
enum class [[nodiscard]] AsnStatus : uint32_t{
    Ok = 0,
    Truncated = 0x04E80001,
    InvalidLength = 0x04E80002,
    InvalidTag = 0x04E80003,
    TooDeep = 0x04E80004,
    NoSuchChild = 0x04E80005,
    TrailingData = 0x04E80006,
    Malformed = 0x04E80007,  ///< Contents that the type does not allow.
    NoValue = 0x04E8000A,    ///< A value that is needed was never set, or is missing from the encoding.
    OutOfRange = 0x04E8000B,
    InvalidCharacter = 0x04E8000C,
    InvalidName = 0x04E8000D,  ///< Text that is no distinguished name.
    UnexpectedTag = 0x04E8000E,
    InvalidValue = 0x04E80014,  ///< Never from a decoder: out of a validation, it ends a receive.
    NoElements = 0x04E80016,
    LastOfSyntax = 0x04E8001A,
    InvalidPassword = 0x04E80022,
    InvalidTime = 0x04E80023,
};

/// A number of any of the families.
class ErrorNumber {
 public:
  template <class Family>
  requires std::is_enum_v<Family>
  constexpr ErrorNumber(Family number) : value_(static_cast<uint32_t>(number)) {}
  constexpr explicit ErrorNumber(uint32_t number) : value_(number) {}

  constexpr uint32_t value() const { return value_; }
  friend constexpr bool operator==(ErrorNumber a, ErrorNumber b) { return a.value_ == b.value_; }

 private:
  uint32_t value_;
};

}  // namespace jex
