#pragma once
// Rfc822Address: one mail address with its display name, as found in From, To, Cc, Bcc, Sender,
// Reply-To and the like; and the list parser that turns a whole field value into addresses.
//
// Reading is a heuristic, not an RFC 5322 grammar: an address is anchored at its last at sign and
// runs to the nearest blank or angle bracket on either side; the display name is what precedes
// it, without quotes and angle brackets. Comments after an address and anything after its end are
// ignored. The group form "name: a, b;" is read as its members. Every scan is one pass over the
// text.
//
// Stored names are 7-bit: a display name with bytes of 0x80 or above is kept as an RFC 2047 word
// in "utf-8" (getNameDecoded gives the text back), except for a name constructed from raw bytes.
// An address never holds a blank, CR, LF or angle bracket, and a display name never holds CR or
// LF, so neither can end a header line early when it is written out.
#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/VarnockObject.h>
#include <varnock/mime/Rfc822ParseHelp.h>

#include <memory>

namespace varnock {

class LogBase;

class Rfc822Address : public Rfc822ParseHelp, public VarnockObject {
public:
    // Empty, not valid.
    Rfc822Address() = default;
    // A valid address from a display name (null for none) and an address; "?8bit?" words of the
    // name become their raw bytes; everything up to the first '<' and from the last '>' of the
    // address is dropped and its blanks removed. A name equal to the address is dropped. CR and
    // LF of the name become blanks. The flag is not used.
    Rfc822Address(const char* name, const char* address, bool flag);
    ~Rfc822Address() override = default;

    // One address parsed from text; null for null, dead or empty text and text that holds no
    // usable address (also the "undisclosed recipients" placeholder). Logs nothing.
    static std::unique_ptr<Rfc822Address> createFromText(const StringBuffer* text, LogBase* log);

    // Parses a field value into addresses appended to out. With noDuplicates an address whose
    // bare address equals (any case) one already in out is dropped. Returns the number of valid
    // addresses read, duplicates included; 0 for null text. Logs nothing.
    static int parseAddressList(const char* text, OwnedPtrArray<Rfc822Address>& out,
                                bool noDuplicates, LogBase* log);

    bool isValid() const { return m_valid; }
    // '"' name '" <' address '>' when there is a name, else the address.
    void getFullAddress(StringBuffer& out) const;
    // The same with the name's encoded words decoded.
    void getFullAddressDecoded(StringBuffer& out) const;
    void getName(StringBuffer& out) const { out.appendSb(m_name); }
    // The name with its RFC 2047 words decoded to UTF-8.
    void getNameDecoded(StringBuffer& out) const;
    void getAddress(StringBuffer& out) const { out.appendSb(m_address); }
    const char* getAddressStr() const { return m_address.getString(); }
    // The text the address was read or built from.
    const char* getFullText() const { return m_full.getString(); }
    bool nameIsEmpty() const { return m_name.getSize() == 0; }
    // Replaces the address as the constructor derives it.
    void setAddress(const char* text);
    // Replaces every occurrence of from in address, name and full text; true when any was.
    bool replaceString(const char* from, const char* to);

    std::unique_ptr<Rfc822Address> clone() const;
    void copyFrom(const Rfc822Address& other);

    // Appends the "address" element of the XML form: addr and name children, the name written as
    // one "8bit" Q word when it is not 7-bit. Nothing follows the closing tag.
    void appendXml(StringBuffer& out) const;

private:
    static void cleanAddress(const char* text, StringBuffer& out);
    void parse(const StringBuffer& text);
    void takeNameFrom(const char* start, const char* addressStart);
    void encodeNameIfWide();

    bool m_valid = false;
    StringBuffer m_full;
    StringBuffer m_name;
    StringBuffer m_address;
};

} // namespace varnock
