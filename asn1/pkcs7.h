// Cryptographic messages (RFC 2315). A contentType decides which alternative its content is read as.
#pragma once

#include "asn1/attributes.h"
#include "asn1/crl.h"

namespace jex {

struct JEXASNEncryptedContentInfo : JEXASNSequence {
  JEXASNObjectID contentType;
  JEXASNAlgorithmID contentEncryptionAlgorithm;
  // Absent when the ciphertext travels apart from the message. The implicit tag replaces that of
  // the OCTET STRING: 80 when primitive, A0 when in segments.
  JEXASNImplicit<JEXASNOctetString, kContextSpecific, 0> encryptedContent;
  JEX_ASN_MEMBERS(JEXASNEncryptedContentInfo, contentType, contentEncryptionAlgorithm,
                  optional(encryptedContent));
};

// Names no recipient, so the key has to be agreed on by other means.
struct JEXASNEncryptedData : JEXASNSequence {
  JEXASNInteger version;
  JEXASNEncryptedContentInfo encryptedContentInfo;
  JEX_ASN_MEMBERS(JEXASNEncryptedData, version, encryptedContentInfo);
};

struct JEXASNRecipientInfo : JEXASNSequence {
  JEXASNInteger version;
  JEXASNIssuerAndSerialNumber issuerAndSerialNumber;
  JEXASNAlgorithmID keyEncryptionAlgorithm;
  JEXASNOctetString encryptedKey;
  JEX_ASN_MEMBERS(JEXASNRecipientInfo, version, issuerAndSerialNumber, keyEncryptionAlgorithm, encryptedKey);
};

using JEXASNRecipientInfos = JEXASNSetOf<JEXASNRecipientInfo>;

// The content is encrypted once, and each RecipientInfo holds the same content key, encrypted for
// another recipient.
struct JEXASNEnvelopedData : JEXASNSequence {
  JEXASNInteger version;
  JEXASNRecipientInfos recipientInfos;
  JEXASNEncryptedContentInfo encryptedContentInfo;
  JEX_ASN_MEMBERS(JEXASNEnvelopedData, version, recipientInfos, encryptedContentInfo);
};

struct JEXASNDigestContentInfo : JEXASNSequence {
  JEXASNObjectID contentType;
  JEXASNExplicit<JEXASNOctetString, kContextSpecific, 0> content;
  JEX_ASN_MEMBERS(JEXASNDigestContentInfo, contentType, optional(content));
};

struct JEXASNDigestedData : JEXASNSequence {
  JEXASNInteger version;
  JEXASNAlgorithmID digestAlgorithm;
  JEXASNDigestContentInfo contentInfo;
  // Taken over the contents octets of the content, without its tag and length.
  JEXASNOctetString digest;
  JEX_ASN_MEMBERS(JEXASNDigestedData, version, digestAlgorithm, contentInfo, digest);
};

// Three of the alternatives are SEQUENCEs, so the tag cannot choose between them and the
// contentType has to. The order here is that of the list in JEXASNSignedContentInfo::admit:
// digestedData is 1 and encryptedData 2, the reverse of JEXASNPKCS7Content.
struct JEXASNSignedContent : JEXASNChoice {
  JEXASNOctetString data;
  JEXASNDigestedData digestedData;
  JEXASNEncryptedData encryptedData;
  JEXASNEnvelopedData envelopedData;
  JEX_ASN_MEMBERS(JEXASNSignedContent, data, digestedData, encryptedData, envelopedData);
};

struct JEXASNSignedContentInfo : JEXASNSequence {
  JEXASNObjectID contentType;
  JEXASNExplicit<JEXASNSignedContent, kContextSpecific, 0> content;
  JEX_ASN_MEMBERS(JEXASNSignedContentInfo, contentType, optional(content));

 private:
  // Selects the alternative of content from contentType, which therefore has to be set first. A
  // type outside the list gives number 4, one past the last alternative; that failure is ignored,
  // and the tag decides.
  bool admit(JEXASNObject& member) override;
};

/// S/MIME also names a signer by its key (RFC 5652, 5.3).
struct JEXASNSignerIdentifier : JEXASNChoice {
  JEXASNIssuerAndSerialNumber issuerAndSerialNumber;
  JEXASNImplicit<JEXASNOctetString, kContextSpecific, 0> subjectKeyIdentifier;
  JEX_ASN_MEMBERS(JEXASNSignerIdentifier, issuerAndSerialNumber, subjectKeyIdentifier);
};

struct JEXASNPKCS7SignerInfo : JEXASNSequence {
  JEXASNInteger version;
  JEXASNSignerIdentifier signer;
  JEXASNAlgorithmID digestAlgorithm;
  // If present, the signature covers these attributes, and the content only through the digest
  // among them. They are hashed with the SET OF tag 31, not with the A0 that stands in the
  // message.
  JEXASNImplicit<JEXASNAttributes, kContextSpecific, 0> authenticatedAttributes;
  JEXASNAlgorithmID digestEncryptionAlgorithm;
  JEXASNOctetString encryptedDigest;
  // Not covered by the signature in encryptedDigest, so they can be added after signing.
  JEXASNImplicit<JEXASNAttributes, kContextSpecific, 1> unauthenticatedAttributes;
  JEX_ASN_MEMBERS(JEXASNPKCS7SignerInfo, version, signer, digestAlgorithm, optional(authenticatedAttributes),
                  digestEncryptionAlgorithm, encryptedDigest, optional(unauthenticatedAttributes));
};

using JEXASNDigestAlgorithmIDs = JEXASNSetOf<JEXASNAlgorithmID>;
using JEXASNExtendedCertsAndCertificates = JEXASNSetOf<JEXASNx509Certificate>;
using JEXASNCertRevocationLists = JEXASNSetOf<JEXASNCertificateList>;
using JEXASNPKCS7SignerInfos = JEXASNSetOf<JEXASNPKCS7SignerInfo>;

struct JEXASNPKCS7SignedData : JEXASNSequence {
  JEXASNInteger version;
  JEXASNDigestAlgorithmIDs digestAlgorithms;
  JEXASNSignedContentInfo contentInfo;
  // Both this and crls are optional SETs, and only their tags, [0] and [1], tell them apart.
  JEXASNImplicit<JEXASNExtendedCertsAndCertificates, kContextSpecific, 0> certificates;
  JEXASNImplicit<JEXASNCertRevocationLists, kContextSpecific, 1> crls;
  JEXASNPKCS7SignerInfos signerInfos;
  JEX_ASN_MEMBERS(JEXASNPKCS7SignedData, version, digestAlgorithms, contentInfo, optional(certificates),
                  optional(crls), signerInfos);
};

using JEXASNSignedData = JEXASNPKCS7SignedData;

/// A ContentInfo that can only hold signed data.
struct JEXASNSignedDataContentInfo : JEXASNSequence {
  JEXASNObjectID contentType;
  JEXASNExplicit<JEXASNSignedData, kContextSpecific, 0> content;
  JEX_ASN_MEMBERS(JEXASNSignedDataContentInfo, contentType, content);
};

// The position of each alternative is its number in JEXASNPKCS7::admit; signedData, for one, is 3.
struct JEXASNPKCS7Content : JEXASNChoice {
  JEXASNOctetString data;
  JEXASNEncryptedData encryptedData;
  JEXASNDigestedData digestedData;
  JEXASNPKCS7SignedData signedData;
  JEXASNEnvelopedData envelopedData;
  JEX_ASN_MEMBERS(JEXASNPKCS7Content, data, encryptedData, digestedData, signedData, envelopedData);
};

using JEXASNPKCS7Any = JEXASNAny;

/// ContentInfo. The five types of JEXASNPKCS7Content are read into `content`, any other into `anyContent`.
struct JEXASNPKCS7 : JEXASNSequence {
  JEXASNObjectID contentType;
  // This and anyContent have the same tag [0], so admit has to decide between them.
  JEXASNExplicit<JEXASNPKCS7Content, kContextSpecific, 0> content;
  JEXASNExplicit<JEXASNPKCS7Any, kContextSpecific, 0> anyContent;
  JEX_ASN_MEMBERS(JEXASNPKCS7, contentType, optional(content), optional(anyContent));

 private:
  // For content, answers whether contentType is in its list, so contentType has to come first. Any
  // other type gives number 5, which no alternative has; content is refused, and anyContent is
  // admitted because content is not present.
  bool admit(JEXASNObject& member) override;
};

}  // namespace jex
