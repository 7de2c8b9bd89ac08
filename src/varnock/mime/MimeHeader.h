#pragma once
// MimeHeader: the ordered header fields of one MIME part, e-mail node, or HTTP request or
// response. Field names are compared without regard to case; several fields may share a name.
//
// Reading a header block (loadHeader) finds the blank line, detects the charset of 8-bit or
// encoded text, joins folded lines as RFC 5322 unfolds them (the line break goes, the blank
// stays), and splits the fields; only the last Content-Type field is kept. A block larger than
// kMaxHeaderBytes is read up to that size and the log says so. Every step is one pass over the
// text, so a header of a million fields costs a million small steps.
//
// Names set by applications (setField, addField) must be RFC 5322 field names, or nothing is
// set; values never carry a line break of their own (MimeField).
#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/mime/MimeField.h>

namespace varnock {

class Charset;
class Cookie;
class LogBase;

class MimeHeader {
public:
    // The most header text loadHeader reads (16 MiB).
    static constexpr u32 kMaxHeaderBytes = 16u * 1024u * 1024u;

    MimeHeader() = default;
    virtual ~MimeHeader() = default;

    // Deletes every field; codePage 0. The tag is not used.
    void clear(int tag = 0);
    int getNumFields() const { return m_fields.getSize(); }
    const MimeField* getFieldAt(int i) const { return m_fields.elementAt(i); }
    // Append the name or value of the i-th field; false when i is out of range.
    bool getFieldNameAt(int i, StringBuffer& out) const;
    bool getFieldValueAt(int i, StringBuffer& out) const;
    bool hasField(const char* name) const;
    // Appends the value of the first field of that name; false when there is none.
    bool getFieldValue(const char* name, StringBuffer& out) const;
    // Removes every field of that name, then appends the field unless the value is null or
    // blank. False (nothing changed) for a name that is no RFC 5322 field name.
    bool setField(const char* name, const char* value);
    // Appends the field unless the value is null or blank; false for an invalid name.
    bool addField(const char* name, const char* value);
    // Takes the field over (null ignored).
    void appendField(std::unique_ptr<MimeField> field);
    void setFieldFrom(const MimeField& field)
    {
        setField(field.getName(), field.getValueSb().getString());
    }
    void removeField(const char* name);
    // Deletes every field whose value is blank.
    void removeEmptyFields();
    // Keeps only Content-Type, Content-Disposition and Content-Transfer-Encoding.
    void keepOnlyContentFields();
    // Two or more fields of the name become the first, holding all values joined by ",".
    void mergeDuplicates(const char* name);
    // Clears, then appends a copy of each field of other.
    void copyFrom(const MimeHeader& other);
    // setField for each field of other, in order.
    void replaceFieldsFrom(const MimeHeader& other);
    // The attr parameter of the first field of that name (quotes removed); false when absent.
    bool getFieldAttribute(const char* field, const char* attr, StringBuffer& out) const;
    // Appends a new Cookie for every Set-Cookie and Set-Cookie2 field; one without a domain gets
    // defaultDomain, or is dropped when that is null or empty.
    void collectCookies(OwnedPtrArray<Cookie>& out, const char* defaultDomain) const;

    // Appends the fields rendered for the charset (codePage when the charset has none), CRLF
    // between them and no line break at the end; fields whose name begins with excludePrefix
    // (any case) are left out.
    void getHeaderText(StringBuffer& out, const char* excludePrefix, const Charset& charset) const;
    // The same with the folds of each field removed.
    void getHeaderTextUnfolded(StringBuffer& out, const char* excludePrefix,
                               const Charset& charset) const;
    // Replaces the fields with those of the header block at the start of text.
    void loadHeader(const char* text, int tag = 0, LogBase* log = nullptr);

    int getCodePage() const { return m_codePage; }
    void setCodePage(int cp) { m_codePage = cp; }
    unsigned estimateSize() const { return 60u * static_cast<unsigned>(m_fields.getSize()); }
    int getSize() const;

private:
    void renderFields(StringBuffer& out, const char* excludePrefix, const Charset& charset,
                      bool unfolded) const;
    static int detectCodePage(const StringBuffer& h);
    // Keeps the fields for which keep(field) is true, in order, deleting the others.
    template <class Keep> void retainFields(Keep keep);

    int m_codePage = 0;
    OwnedPtrArray<MimeField> m_fields;
};

} // namespace varnock
