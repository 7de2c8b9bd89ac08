#pragma once
// MimeMessage2: one node of a MIME message (a header, a decoded body and ordered sub-parts,
// each itself a MimeMessage2); a message is its root node.
//
// Design
//  - Bodies are held decoded; bodies of text parts with a charset are held in UTF-8. Transfer
//    encodings and charsets are applied again only when the tree is written (getMimeBytes).
//  - The content fields (media type, charset, boundary, disposition, file name, ...) are cached
//    from the header and kept in step with it by the setters here.
//  - MIME text is NUL-terminated text inside the library; a NUL byte of a body travels as the
//    placeholder "{[0000]}" (kNulPlaceholder) and is restored where a body is stored as bytes.
//
// Invariants that make the parser safe on hostile input
//  - No recursion per level: parsing, writing, the XML form, unwrapping and destruction walk the
//    tree with explicit work lists, so a tree of any depth costs no stack.
//  - One depth limit, kMaxDepth (64), for all of them: a multipart part nested deeper is not split
//    but kept, as it stood, as the opaque body of its node (written back byte for byte).
//  - Every level scans only its own text, so the work is at most kMaxDepth passes over the input.
//  - Memory: what the decoded bodies and NUL placeholders of one message may take is bounded by
//    a per-message limit (setDecodeLimit); a body that would pass it is kept undecoded, as an
//    opaque body, and the log says so.
//
// Multipart bodies are split at delimiter lines ("--" boundary at the start of a line); the
// preamble and epilogue are not kept. A body without any delimiter is kept whole as the node's
// body. A part whose closing delimiter is missing runs to the end (a final CRLF excepted).
// Only the one blank line after a header is skipped; a body keeps every byte after it.
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/VarnockObject.h>
#include <varnock/mime/MimeHeader.h>
#include <varnock/text/Charset.h>

#include <memory>
#include <vector>

namespace varnock {

class LogBase;
class Certificate;
class CertificateStore;
class Rfc822Address;

class MimeMessage2 : public VarnockObject {
public:
    static constexpr int kMaxDepth = 64;
    static constexpr const char* kNulPlaceholder = "{[0000]}";
    static constexpr u32 kNulPlaceholderLength = 8;
    // The default of the per-message limit on decoded bodies and placeholders (256 MiB).
    static constexpr u64 kDefaultDecodeLimit = 256ull * 1024 * 1024;
    // The first block of each text member: most stay short or empty, and a tree of many small
    // parts should not pay the default block for each.
    static constexpr unsigned kSmallText = 8;

    MimeMessage2();
    ~MimeMessage2() override;
    MimeMessage2(const MimeMessage2&) = delete;
    MimeMessage2& operator=(const MimeMessage2&) = delete;

    // ---- Lifecycle and tree
    // Clears cached fields, charset, header, body and raw text, deletes the sub-parts.
    void clear();
    int getNumParts() const { return static_cast<int>(m_parts.size()); }
    MimeMessage2* getPart(int i) const
    {
        return i >= 0 && i < getNumParts() ? m_parts[static_cast<size_t>(i)].get() : nullptr;
    }
    void appendPart(std::unique_ptr<MimeMessage2> part);
    void prependPart(std::unique_ptr<MimeMessage2> part);
    // Removes the i-th sub-part and hands it to the caller (null when out of range).
    std::unique_ptr<MimeMessage2> detachPart(int i);
    void removePart(int i);
    // Replaces sub-part i (0 <= i < count); the old part is returned to the caller.
    std::unique_ptr<MimeMessage2> setPartAt(int i, std::unique_ptr<MimeMessage2> part);
    void deleteAllParts();
    // The exact text of the signed content (first sub-part of a multipart/signed) as parsed.
    StringBuffer& getRawText() { return m_rawText; }
    const StringBuffer& getRawText() const { return m_rawText; }
    bool isModified() const { return m_modified; }
    // A token that lives exactly as long as this node: whoever keeps a pointer to the node
    // beside a weak reference to the token (a view of the Mime object) learns from its expiry
    // that the node was destroyed, with no walk of the tree. Made on first request.
    std::weak_ptr<const void> lifeToken() const;
    // A body kept as it stood in the text (too deep, or over the decoding limit): written back
    // without any transfer encoding.
    bool isOpaqueBody() const { return m_opaque; }

    // ---- Limits (take effect for the next parse into this node)
    void setDecodeLimit(u64 bytes) { m_decodeLimit = bytes; }
    u64 getDecodeLimit() const { return m_decodeLimit; }

    // ---- Header fields (names compared without regard to case)
    // Appends the value of the first field of that name, encoded words decoded.
    void getHeaderField(const char* name, StringBuffer& out) const;
    // Trimmed name and value; a non-empty value replaces the fields of that name, an empty one
    // removes them; content fields are parsed again. False for an invalid field name.
    bool setHeaderField(const char* name, const char* value);
    // As setHeaderField but adds after existing fields; an empty value does nothing.
    bool addHeaderField(const char* name, const char* value);
    void removeHeaderField(const char* name);
    void mergeDuplicateHeaderFields(const char* name) { m_header.mergeDuplicates(name); }
    void keepOnlyContentFields() { m_header.keepOnlyContentFields(); }
    bool getHeaderFieldNameAt(int i, StringBuffer& out) const
    {
        return m_header.getFieldNameAt(i, out);
    }
    bool getHeaderFieldValueAt(int i, StringBuffer& out) const
    {
        return m_header.getFieldValueAt(i, out);
    }
    int getNumHeaderFields() const { return m_header.getNumFields(); }
    const MimeHeader& getHeader() const { return m_header; }

    // ---- Content fields (get... appends the cached value)
    void getContentType(StringBuffer& out) const { out.appendSb(m_contentType); }
    void getDisposition(StringBuffer& out) const { out.appendSb(m_disposition); }
    void getTransferEncoding(StringBuffer& out) const { out.appendSb(m_transferEncoding); }
    void getContentId(StringBuffer& out) const { out.appendSb(m_contentId); }
    void getName(StringBuffer& out) const { out.appendSb(m_name); }
    void getFilename(StringBuffer& out) const { out.appendSb(m_filename); }
    void getProtocol(StringBuffer& out) const { out.appendSb(m_protocol); }
    void getMicalg(StringBuffer& out) const { out.appendSb(m_micalg); }
    void getBoundary(StringBuffer& out) const { out.appendSb(m_boundary); }
    void getSmimeType(StringBuffer& out) const { out.appendSb(m_smimeType); }
    const char* getContentTypeStr() const { return m_contentType.getString(); }
    const char* getTransferEncodingStr() const { return m_transferEncoding.getString(); }
    const char* getCharsetName() const { return m_charset.getName(); }
    void getCharsetNameInto(StringBuffer& out) const { out.setString(m_charset.getName()); }
    const Charset& getCharset() const { return m_charset; }
    // The charset name, only for "text" and "message" media types.
    void getCharsetIfText(StringBuffer& out) const;
    bool getFormatFlowed() const { return m_formatFlowed; }
    void setFormatFlowed(bool on);
    bool getUseMmMessage() const { return m_useMmMessage; }
    void setUseMmMessage(bool on) { m_useMmMessage = on; }

    // Sets the cached values and writes the Content-Type field from them.
    void buildContentType(const char* mediaType, const char* name, const char* protocol,
                          const char* micalg, const char* charset, const char* boundary,
                          const char* smimeType, const char* typeParam);
    void setContentType(const char* mediaType);
    void setName(const char* name);
    void setBoundary(const char* boundary);
    void setProtocol(const char* protocol);
    void setMicalg(const char* micalg);
    void setTypeParam(const char* typeParam);
    void setCharset(const Charset& charset);
    void setCharsetName(const char* name);
    void setContentDisposition(const char* disposition, const char* filename);
    void setDisposition(const char* disposition);
    void setFilename(const char* filename);
    void setTransferEncoding(const char* encoding);

    // ---- Body
    void getBody(DataBuffer& out) const { out.copyFrom(m_body); }
    const DataBuffer& getBodyData() const { return m_body; }
    // Appends the body converted from UTF-8 to cp (a copy for 0 and 65001).
    void getBodyInCodePage(DataBuffer& out, int cp) const;
    void clearBody();
    // Stores bytes (placeholders restored); with toUtf8 text in the charset becomes UTF-8.
    void setBodyFromBytes(const void* bytes, u32 n, const Charset& charset, int tag, bool toUtf8);
    void setBodyFromCharset(const char* text, const Charset& charset);
    void setBodyFromRaw(const void* bytes, u32 n);
    // Stores the bytes exactly as given: no placeholder is read in them, nothing is converted.
    void setBodyExact(const void* bytes, u32 n);
    // Stores a body given in a transfer encoding; returns true when a quoted-printable body
    // labelled iso-8859-1 turned out to be windows-1252.
    bool setBodyEncoded(const char* encoding, const char* text, u32 n, const Charset& charset,
                        bool toUtf8);
    void setBodyFromEncodedText(const char* encoding, const char* text, const Charset& charset);

    // ---- Construction
    // "----=_varnock_" and pieces of a new random UUID.
    static void generateBoundary(StringBuffer& out);
    // Appends prefix and pieces of a new random UUID's text (prefix + 26 characters); false when
    // the kernel gave no random bytes (the boundary is then not unpredictable).
    static bool makeBoundary(const char* prefix, StringBuffer& out);
    void newMultipartMixed();
    void newMultipartRelated();
    void newMultipartAlternative();
    void newMessageRfc822(const char* text);

    // ---- NUL placeholders
    // Copies the bytes with each NUL written as the placeholder, then a terminating NUL. False
    // (out unchanged) when the result would pass limit bytes.
    static bool escapeNulBytes(const void* data, u32 n, DataBuffer& out, u64 limit = ~0ull);
    // Copies the bytes with each placeholder wholly inside them turned back into a NUL.
    static void restoreNulBytes(const void* data, u32 n, DataBuffer& out);

    // ---- Parsing (MimeMessage2_parse.cpp); a parse never fails on bad input
    void loadMime(const StringBuffer& text, LogBase* log);
    // Parses exactly n bytes, NUL bytes included (they are carried as placeholders). False only
    // when the text is refused whole (its placeholders would pass the decoding limit).
    bool loadMimeBytes(const void* text, u32 n, LogBase* log);
    // Reads only a header from the text; a body becomes "(multipart MIME message)".
    void loadHeaderOnly(const char* text);
    // Used by the XML reader: a node from header text, body text and ready sub-parts (taken).
    void buildFromParts(const char* headerText, const char* body, u32 n,
                        OwnedPtrArray<MimeMessage2>& parts, bool forceUtf8, LogBase* log);

    // ---- Writing (MimeMessage2_render.cpp); rendering never changes the tree
    void getMimeBytes(DataBuffer& out) const;
    void getMime(StringBuffer& out) const;
    void getEntireBody(StringBuffer& out) const;
    void getHeaderText(StringBuffer& out) const;
    void getEncodedBody(StringBuffer& out) const;
    void encodeBody(DataBuffer& out) const;
    void getEncodedBodyRaw(StringBuffer& out) const;

    // ---- XML form (MimeMessage2_xml.cpp)
    void getXml(StringBuffer& out);
    void getXmlElement(StringBuffer& out, int level);
    int writeHeaderXml(StringBuffer& out) const;
    static std::unique_ptr<MimeMessage2> createFromXml(const StringBuffer& xml, const char* rootTag,
                                                       bool useMmMessage, LogBase* log);
    static bool xmlToMime(const StringBuffer& xml, const char* rootTag,
                          OwnedPtrArray<MimeMessage2>& out, bool useMmMessage, LogBase* log);

    // ---- Queries and conveniences (MimeMessage2_query.cpp)
    bool isMultipart() const;
    bool isMultipartMixed() const { return m_contentType.equalsIgnoreCase("multipart/mixed"); }
    bool isMultipartRelated() const { return m_contentType.equalsIgnoreCase("multipart/related"); }
    bool isMultipartAlternative() const
    {
        return m_contentType.equalsIgnoreCase("multipart/alternative");
    }
    bool isAttachment() const { return m_disposition.equalsIgnoreCase("attachment"); }
    MimeMessage2* findMultipartRelated();
    MimeMessage2* findHtmlBodyPart();
    std::unique_ptr<MimeMessage2> extractAppleDoubleDataPart();
    void convertUuencodedBody();
    void getToAddresses(OwnedPtrArray<Rfc822Address>& out) const;
    void getCcAddresses(OwnedPtrArray<Rfc822Address>& out) const;
    void getBccAddresses(OwnedPtrArray<Rfc822Address>& out);
    void removeAttachmentPaths();
    void takeFrom(MimeMessage2& other);
    static const char* contentTypeFromExtension(const char* ext);

    // ---- S/MIME (MimeMessage2_smime.cpp)
    // Verifies and decrypts every layer of this node and below, replacing each by the content
    // it protects, and reports what was found (the report is reset first). A signature counts as
    // valid only when it verifies, its chain is trusted and the signer's certificate belongs to
    // the message's From address; the log says which check failed. The fields
    // X-SignaturesValid, X-Decrypted, X-NumPartsSigned and X-NumPartsEncrypted are removed from
    // every part first, so no message can claim those results itself.
    void unwrapSecurity(bool& anySecurity, bool& signaturesValid, bool& decryptedOk, int& numSigned,
                        int& numEncrypted, CertificateStore* verifyStore,
                        const std::vector<CertificateStore*>* decryptStores,
                        OwnedPtrArray<Certificate>& signerCerts,
                        OwnedPtrArray<Certificate>& decryptCerts, const Certificate* verifyCert,
                        LogBase* log);
    bool isEncrypted() const;
    bool isOpaqueSigned() const;
    bool isMultipartSigned() const { return m_contentType.equalsIgnoreCase("multipart/signed"); }
    bool containsEncryptedParts() const;
    bool containsSignedParts() const;

    // Parses the four content fields again from the header.
    void parseContentFields();

private:
    // The walks over a tree, each in the source of its concern.
    friend class MimeParseRun;
    friend class MimeXmlWriter;
    friend class SmimeUnwrapper;

    void parseContentType();
    void parseContentDisposition();
    void parseSimpleField(const char* name, StringBuffer& out);
    void rewriteContentType(bool usAsciiDefault);
    bool isGroupWiseSignedBody() const;
    // Keeps the text as the body byte for byte (placeholders restored), written back as it is.
    void setOpaqueBody(const char* text, u32 n);

    StringBuffer m_rawText{kSmallText};
    bool m_modified = false;
    bool m_opaque = false;
    DataBuffer m_body;
    MimeHeader m_header;
    bool m_useMmMessage = true;
    std::vector<std::unique_ptr<MimeMessage2>> m_parts;
    StringBuffer m_contentType{kSmallText};
    StringBuffer m_disposition{kSmallText};
    StringBuffer m_transferEncoding{kSmallText};
    StringBuffer m_name{kSmallText};
    StringBuffer m_filename{kSmallText};
    StringBuffer m_protocol{kSmallText};
    StringBuffer m_micalg{kSmallText};
    Charset m_charset;
    StringBuffer m_boundary{kSmallText};
    StringBuffer m_contentId{kSmallText};
    StringBuffer m_smimeType{kSmallText};
    StringBuffer m_typeParam{kSmallText};
    bool m_formatFlowed = false;
    u64 m_decodeLimit = kDefaultDecodeLimit;
    mutable std::shared_ptr<const char> m_lifeToken;
};

} // namespace varnock
