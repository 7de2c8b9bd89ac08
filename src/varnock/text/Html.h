#pragma once
// Html: one HTML text and the links it holds, read without parsing the text into a tree. The
// block list and the e-mail layer use it to find the hosts a message links to.
//
// Every scan is one left-to-right pass over the text with explicit lengths, so a text with inner
// NUL bytes or without the closing quote or '>' a construct expects is read to its end and no
// further. Searches for "http://", "href=", "mailto:" and "<a " ignore case.
#include <varnock/foundation/StringBuffer.h>

namespace varnock {

class ExtPtrArray;

class Html {
public:
    Html() = default;
    virtual ~Html() = default;

    // Replace the text with a copy of the text / of n bytes.
    void setHtml(const StringBuffer& text);
    void setHtmlBytes(const char* bytes, unsigned n);
    // The text itself.
    StringBuffer* getHtmlBuffer() { return &m_html; }

    // Appends a new StringBuffer (owned by the caller) for each link host of the text, in three
    // passes: "http://" + host for every "http://" and for every href="..." value, then the
    // "mailto:" text of every mailto address. Only entries that contain a '.' are added; the same
    // host may come more than once.
    void getLinkedHosts(ExtPtrArray& out) const;
    // Removes every "<!" ... ">" construct (comments, DOCTYPE); a "<!" without a '>' after it cuts
    // the text there.
    void removeDeclarations();
    // removeDeclarations, then decodes the escapes inside every "<a " ... ">" tag as
    // decodeUrlText does; the text outside the tags is copied unchanged.
    void decodeAnchorTags();

    // Appends the n bytes to out with their escapes decoded: '%' + a digit 0-7 + a hex digit
    // becomes that byte, "&#" + decimal digits the byte of the number's low 8 bits (the one byte
    // after the digits, normally ';', is dropped); everything else is copied as it stands.
    static void decodeUrlText(const char* text, u32 n, StringBuffer& out);

private:
    void addHttpHosts(ExtPtrArray& out) const;
    void addHrefHosts(ExtPtrArray& out) const;
    void addMailtoAddresses(ExtPtrArray& out) const;

    StringBuffer m_html;
};

} // namespace varnock
