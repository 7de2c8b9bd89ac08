/*
 * Keeps the addresses in two stores that must agree: the texts in list order, and a set of their
 * lower-case keys. File loading and single adds both end in append, which fills the two together,
 * and clear empties both. Membership tests read the set alone, while access by index and the count
 * use the ordered texts.
 */
#include <varnock/email/DistributionList.h>

#include <varnock/foundation/ExtPtrArray.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/LogNull.h>
#include <varnock/foundation/XString.h>

#include <memory>

namespace varnock {

DistributionList::DistributionList() = default;

DistributionList::~DistributionList() = default;

void DistributionList::clear()
{
    m_addresses.clear();
    m_keys.clear();
}

std::string DistributionList::lookupKey(const char* address)
{
    std::string key(address);
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return key;
}

// Callers trim and check for "@" first; nothing is tested here. A duplicate adds a text but no new
// key, so the set can be smaller than the list.
void DistributionList::append(const StringBuffer& address)
{
    m_keys.insert(lookupKey(address.getString()));
    if (!m_addresses.append(std::make_unique<StringBuffer>(address.getString())))
        throw std::bad_alloc();
}

int DistributionList::loadFromFile(const char* utf8Path, LogBase* log)
{
    LogNull discard;
    if (!log) log = &discard;
    if (!utf8Path) {
        log->logError("No distribution list file was named.");
        return -1;
    }
    clear();
    m_path.setString(utf8Path);

    XString path;
    path.setFromUtf8(utf8Path);
    std::unique_ptr<StringBuffer> text(StringBuffer::createFromFileX(path, log));
    if (!text) {
        log->logError("Failed to read the distribution list file.");
        log->logData("path", utf8Path);
        return -1;
    }
    // With line ends reduced to LF, splitting at one character is enough.
    text->toLF();
    OwnedPtrArray<StringBuffer> lines;
    text->split(lines.fillTarget(), '\n', false, false);
    int count = 0;
    for (int i = 0; i < lines.getSize(); ++i) {
        StringBuffer& line = *lines.elementAt(i);
        line.trimWhitespace();
        if (line.getSize() == 0 || !line.containsChar('@')) continue;
        append(line);
        ++count;
    }
    return count;
}

bool DistributionList::addAddress(const char* address)
{
    if (!address) return false;
    StringBuffer trimmed(address);
    trimmed.trimWhitespace();
    if (!trimmed.containsChar('@')) return false;
    if (!contains(trimmed.getString())) append(trimmed);
    return true;
}

bool DistributionList::contains(const char* address) const
{
    if (!address) return false;
    return m_keys.count(lookupKey(address)) != 0;
}

const char* DistributionList::getAddress(int index) const
{
    const StringBuffer* address = m_addresses.elementAt(index);
    return address ? address->getString() : nullptr;
}

} // namespace varnock
