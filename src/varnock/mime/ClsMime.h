#pragma once
// ClsMime: the facade of the public Mime object. An object is a view on one part of a MIME tree
// (MimeMessage2 nodes held by a counted SharedMime); GetPart hands out another view of the same
// tree, so a change through either is a change of the one message. Every member works on the
// viewed part, the current part; loading, rebuilding and converting replace its content in place.
//
// Views never dangle. Each view keeps a reference on the tree and a weak reference to its node's
// life token (MimeMessage2::lifeToken). When an operation through another view, or on an
// ancestor, destroys the node (RemovePart, a load, NewMultipart..., signing), the next call on the
// stale view finds the token expired, says so in its log and continues on a new, empty part of
// its own; no member ever touches the destroyed node.
//
// Defined in three sources by concern: ClsMime.cpp (loading, saving, parts, predicates),
// ClsMime_fields.cpp (header fields, content properties, bodies) and ClsMime_smime.cpp (signing,
// encryption, unwrapping and their certificates).
//
// What is not as the old object had it:
// - Header field names set by applications must be RFC 5322 field names; such a call returns
//   false and logs why. Line breaks in values never reach the output raw (MimeHeader).
// - New signatures use SHA-256 and new encryption AES-256-CBC unless a Csp object names another
//   algorithm; micalg names the digest the signature was made with ("sha-256", RFC 5751).
// - AddDetachedSignature2 honours its second argument.
// - LoadXmlFile of a text that yields no part returns false, as LoadXml does.
// - SetBodyFromHtml stores the UTF-8 text as it is and gives the part the META tag's charset, so
//   the text is converted once, when the message is written.
#include <varnock/crypto/Certificate.h>
#include <varnock/crypto/ClsCert.h>
#include <varnock/crypto/CryptoSettings.h>
#include <varnock/foundation/ClsBase.h>
#include <varnock/foundation/OwnedPtrArray.h>

#include <memory>

namespace varnock {

class ClsCSP;
class DataBuffer;
class MimeMessage2;
class SharedMime;
class StringBuffer;
class VN_Crypt;
class XString;

class ClsMime : public ClsBase {
public:
    // A view on the root of a new tree holding one empty part.
    ClsMime();
    ~ClsMime() override;

    // ---- Loading (ClsMime.cpp). The current part is replaced by what is read.
    bool LoadMimeX(XString& text);
    bool LoadMime(const StringBuffer& text);
    // Bytes that may hold NUL bytes; runs no frame of its own (the parser logs into the log).
    bool LoadMimeBinary(const DataBuffer& bytes);
    bool LoadMimeFileX(XString& path);
    bool LoadMimeFile(const char* utf8Path);
    // False ("Failed to create MIME from XML") with the part unchanged when the text yields none.
    bool LoadXmlX(XString& xml);
    bool LoadXml(const StringBuffer& xml);
    bool loadXmlInternal(const StringBuffer& xml) { return LoadXml(xml); }
    bool LoadXmlFileX(XString& path);
    bool LoadXmlFile(const char* utf8Path);

    // ---- Rendering and saving. Getters return false with out empty only when memory runs out.
    bool GetMimeX(XString& out);
    bool GetMime(StringBuffer& out);
    bool GetEntireHeadX(XString& out);
    bool GetEntireHead(StringBuffer& out);
    bool GetEntireBodyX(XString& out);
    bool GetXmlX(XString& out);
    bool GetXml(StringBuffer& out);
    // NUL placeholders become NUL bytes again in the file.
    bool SaveMimeX(XString& path);
    bool SaveMime(const char* utf8Path);
    bool SaveXmlX(XString& path);
    bool SaveXml(const char* utf8Path);

    // ---- Parts
    int get_NumParts();
    // A new view (the caller owns it) of the index-th direct sub-part; null when there is none.
    ClsMime* GetPart(int index);
    // Appends a copy of the other object's current part; a part that is not multipart becomes
    // multipart/mixed first, its old content the first sub-part.
    bool AppendPart(ClsMime& other);
    bool AppendPartFromFileX(XString& path);
    bool AppendPartFromFile(const char* utf8Path);
    // Nothing happens for an index out of range; true.
    bool RemovePart(int index);
    bool NewMultipartMixed();
    bool NewMultipartRelated();
    bool NewMultipartAlternative();
    // The other object's MIME text as the body of a message/rfc822 part; false for null.
    bool NewMessageRfc822(ClsMime* other);
    void get_VersionX(XString& out);

    // ---- Content-type predicates (the cached media type, any case)
    bool IsMultipart();
    bool IsPlainText();
    bool IsHtml();
    bool IsXml();
    bool IsMultipartMixed();
    bool IsMultipartAlternative();
    bool IsMultipartRelated();
    bool IsText();
    bool IsApplicationData();
    bool IsImage();
    bool IsAudio();
    bool IsVideo();
    bool IsAttachment();

    // ---- Header fields (ClsMime_fields.cpp; names compared without case)
    bool GetHeaderFieldX(XString& name, XString& out);
    bool GetHeaderField(const char* name, StringBuffer& out);
    // False, with the reason logged, for a name that is not an RFC 5322 field name.
    bool SetHeaderFieldX(XString& name, XString& value);
    bool SetHeaderField(const char* name, const char* value);
    bool AddHeaderField(XString& name, XString& value);
    int get_NumHeaderFields();
    // Empty for an index out of range.
    void GetHeaderFieldNameX(int index, XString& out);
    void GetHeaderFieldValueX(int index, XString& out);

    // ---- Content properties
    void get_ContentTypeX(XString& out);
    void put_ContentTypeX(XString& value);
    void get_CharsetX(XString& out);
    void put_CharsetX(XString& value);
    void get_EncodingX(XString& out);
    void put_EncodingX(XString& value);
    void get_DispositionX(XString& out);
    void put_DispositionX(XString& value);
    void get_FilenameX(XString& out);
    void put_FilenameX(XString& value);
    void get_NameX(XString& out);
    void put_NameX(XString& value);
    void get_BoundaryX(XString& out);
    void put_BoundaryX(XString& value);
    void get_ProtocolX(XString& out);
    void put_ProtocolX(XString& value);
    void get_MicalgX(XString& out);
    void put_MicalgX(XString& value);
    bool get_UseMmDescription();
    void put_UseMmDescription(bool on);

    // ---- Bodies
    bool SetBodyFromPlainTextX(XString& text);
    bool SetBodyFromHtmlX(XString& html);
    bool SetBodyFromXmlX(XString& xml);
    bool SetBodyFromBinary(const DataBuffer& bytes);
    bool SetBodyFromEncodedX(XString& encoding, XString& text);
    bool SetBodyFromFileX(XString& path);
    bool GetBodyEncodedX(XString& out);
    bool GetBodyDecodedX(XString& out);
    bool GetBodyBinary(DataBuffer& out);
    bool SaveBodyX(XString& path);

    // ---- S/MIME (ClsMime_smime.cpp)
    // Wraps the current part in multipart/signed with a detached signature; with
    // transferHeaderFields the fields other than the content fields move to the outer part.
    bool AddDetachedSignature(ClsCert* cert, bool transferHeaderFields);
    // The current part becomes an opaque signed-data part.
    bool ConvertToSigned(ClsCert* cert);
    // The current part becomes an enveloped part for the certificate.
    bool Encrypt(ClsCert* cert);
    // Verifies and decrypts every layer; true when all signatures were valid and all data was
    // decrypted (also when there was none).
    bool UnwrapSecurity();
    int get_NumSignerCerts();
    int get_NumEncryptCerts();
    // New Cert objects (the caller owns them) holding copies; null for an index out of range.
    ClsCert* GetSignerCert(int index);
    ClsCert* GetEncryptCert(int index);
    void SetVerifyCertificate(ClsCert* cert);
    bool SetCSP(ClsCSP* csp);
    bool get_UnwrapExtras();
    void put_UnwrapExtras(bool on);
    bool IsSigned();
    bool IsEncrypted();
    bool ContainsSignedParts();
    bool ContainsEncryptedParts();

    // ---- For other facades
    // The current part itself (not a copy), for facades that read or fill it directly.
    MimeMessage2* getMimeMessage();
    // A view of part, a node of shared's tree (the caller owns the new object).
    static ClsMime* createPartObject(SharedMime* shared, MimeMessage2* part);
    // Fills part from the file as the file-part builder does; false when it cannot be read.
    bool buildPartFromFile(const char* utf8Path, MimeMessage2& part, bool asAttachment);

private:
    // Makes this object a view of part in shared's tree (one reference taken, the old released).
    void attachShared(SharedMime* shared, MimeMessage2* part);
    // The current part; a view whose node was destroyed first becomes a view of a new empty part.
    MimeMessage2& current();
    bool loadBytes(const DataBuffer& bytes);
    bool loadXmlText(const StringBuffer& xml);
    // When the current part is not multipart, its content moves into a first sub-part of a new
    // multipart/mixed current part.
    void makeContainer();
    bool mediaTypeIs(const char* type);
    bool mediaTypeBegins(const char* prefix);
    void contentValue(XString& out, void (MimeMessage2::*get)(StringBuffer&) const, bool lower);

    // S/MIME helpers.
    const Certificate* certificateOf(ClsCert* cert, const char* nullText);
    // A PKCS#7 engine with this object's algorithm choices applied.
    std::unique_ptr<VN_Crypt> makeCrypt();
    void recordCertificate(const Certificate& cert, bool signer);
    bool addDetachedSignature(const Certificate& cert, bool transferHeaderFields);
    bool convertToOpaque(const Certificate& cert, bool sign);

    bool m_unwrapExtras = true;
    bool m_unwrapped = false;
    OwnedPtrArray<Certificate> m_signerCerts;
    OwnedPtrArray<Certificate> m_encryptCerts;
    SharedMime* m_shared = nullptr;
    MimeMessage2* m_part = nullptr;
    std::weak_ptr<const void> m_partAlive;
    CryptoSettings m_cryptoSettings;
    std::unique_ptr<ClsCert> m_verifyCert;
};

} // namespace varnock
