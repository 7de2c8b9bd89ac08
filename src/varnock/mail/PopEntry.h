#pragma once
// PopEntry: what the POP3 session cache knows of one server message: its number in the session
// that listed it, its size, its UIDL (trimmed, with the CRC-32 of its text for the lookup table),
// whether it was deleted, and the header e-mail last fetched for it with TOP (with the number of
// body lines it was fetched with).

#include <varnock/email/Email2.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/VarnockObject.h>
#include <varnock/platform/Types.h>

#include <memory>

namespace varnock {

class PopEntry : public VarnockObject {
public:
    PopEntry() = default;
    ~PopEntry() override;

    bool hasSize() const { return m_hasSize; }
    bool hasUidl() const { return m_hasUidl; }
    bool hasNumber() const { return m_hasNumber; }
    u32 getSize() const { return m_size; }
    const StringBuffer& getUidl() const { return m_uidl; }
    u32 getUidlHash() const { return m_uidlHash; }
    int getNumber() const { return m_number; }
    bool isDeleted() const { return m_deleted != 0; }

    void setSize(u32 size)
    {
        m_size = size;
        m_hasSize = true;
    }
    // Ignored for an empty (or all-blank) text.
    void setUidl(const char* uidl);
    void setNumber(int number)
    {
        m_number = number;
        m_hasNumber = true;
    }
    void setDeleted(bool deleted) { m_deleted = deleted ? 1 : 0; }

    // The cached header e-mail (borrowed; null when none) and its body-line count.
    Email2* getCachedHeader() const { return m_header.get(); }
    int getCachedHeaderLines() const { return m_headerLines; }
    // Hands the cached header to the caller; the entry keeps none.
    std::unique_ptr<Email2> takeCachedHeader()
    {
        m_headerLines = 0;
        return std::move(m_header);
    }
    // Replaces the cached header (null drops it).
    void setCachedHeader(std::unique_ptr<Email2> header, int bodyLines);

    // The CRC-32 of a UIDL's text.
    static u32 hashOf(const char* text, u32 n);

private:
    u8 m_hasSize = 0;
    u8 m_hasUidl = 0;
    u8 m_hasNumber = 0;
    u32 m_size = 0;
    StringBuffer m_uidl;
    u32 m_uidlHash = 0;
    int m_number = 0;
    u8 m_deleted = 0;
    std::unique_ptr<Email2> m_header;
    int m_headerLines = 0;
};

} // namespace varnock
