// The records in which a key database's manager hands out and takes its contents.
#pragma once

#include "asn1/crl.h"
#include "asn1/pkcs10.h"
#include "asn1/pkcs8.h"

namespace jex {

struct JEXASNLabelString : JEXASNChoice {
  enum Alternative { kUtf8String, kVisibleString };

  JEXASNUTF8String utf8String;
  JEXASNVisibleString visibleString;
  JEX_ASN_MEMBERS(JEXASNLabelString, utf8String, visibleString);

  /// Sets and selects visibleString. The bytes are taken as they are, because a label may be any text.
  void set_value_visible(std::string_view text) { visibleString.set_value(asBytes(text)); }
  std::string_view get_value() const {
    return asText(selected() == kUtf8String ? utf8String.get_value() : visibleString.get_value());
  }
};

struct JEXASNKeyRecordFlags : JEXASNInteger {
  static constexpr int64_t kTrusted = 1;
  static constexpr int64_t kDefault = 2;

  JEX_ASN_CLASS(JEXASNKeyRecordFlags, );

  void set_flags(bool trusted, bool isDefault) {
    set_value((trusted ? kTrusted : 0) | (isDefault ? kDefault : 0));
  }
  bool is_trusted() const { return (get_value() & kTrusted) != 0; }
  bool is_default() const { return (get_value() & kDefault) != 0; }
};

/// A pending request with its key.
struct JEXASNKeyPair : JEXASNSequence {
  JEXASNCertificationRequest certificationRequest;
  JEXASNEncryptedPrivateKeyInfo encryptedPrivateKeyInfo;
  JEX_ASN_MEMBERS(JEXASNKeyPair, certificationRequest, encryptedPrivateKeyInfo);
};

struct JEXASNCertificateAndKey : JEXASNSequence {
  JEXASNx509Certificate certificate;
  JEXASNEncryptedPrivateKeyInfo encryptedPrivateKeyInfo;
  JEX_ASN_MEMBERS(JEXASNCertificateAndKey, certificate, encryptedPrivateKeyInfo);
};

struct JEXASNRecordType : JEXASNChoice {
  enum Alternative { kKeyPair, kCertificate, kCertificateAndKey };

  JEXASNExplicit<JEXASNKeyPair, kContextSpecific, 0> keyPair;
  JEXASNExplicit<JEXASNx509Certificate, kContextSpecific, 1> certificate;
  JEXASNExplicit<JEXASNCertificateAndKey, kContextSpecific, 2> certificateAndKey;
  JEX_ASN_MEMBERS(JEXASNRecordType, keyPair, certificate, certificateAndKey);
};

/// The members of key records and key-pair records.
struct JEXASNKeyDbRecord : JEXASNSequence {
  JEXASNInteger recordId;  ///< The record's number in its database; 0 in a record that was never stored.
  JEXASNRecordType recordType;
  JEXASNLabelString label;
  JEXASNKeyRecordFlags flags;
  JEXASNAny reserved;  ///< Stays empty.
  JEX_ASN_MEMBERS(JEXASNKeyDbRecord, recordId, recordType, label, flags, optional(reserved));
};

/// A certificate, with or without its key.
struct JEXASNKeyRecord : JEXASNKeyDbRecord {
  JEX_ASN_CLASS(JEXASNKeyRecord, );

  /// Throws AsnStatus::NoValue when the record holds none.
  const JEXASNx509Certificate& getCertificate() const;
  /// Null when the record holds none.
  const JEXASNEncryptedPrivateKeyInfo* getEncryptedPrivateKeyInfo() const;
};

struct JEXASNKeyPairRecord : JEXASNKeyDbRecord {
  JEX_ASN_CLASS(JEXASNKeyPairRecord, );

  /// Throws AsnStatus::NoValue when the record holds none.
  const JEXASNKeyPair& getKeyPair() const;
};

struct JEXASNCRLRecord : JEXASNSequence {
  JEXASNInteger recordId;
  JEXASNCertificateList crl;
  JEXASNLabelString label;
  JEXASNAny reserved;  ///< Stays empty.
  JEX_ASN_MEMBERS(JEXASNCRLRecord, recordId, crl, label, optional(reserved));
};

using JEXASNKeyRecordContainer = JEXASNTemplateContainer<JEXASNKeyRecord>;
using JEXASNKeyPairRecordContainer = JEXASNTemplateContainer<JEXASNKeyPairRecord>;
using JEXASNCRLRecordContainer = JEXASNTemplateContainer<JEXASNCRLRecord>;

}  // namespace jex
