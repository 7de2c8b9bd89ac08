#pragma once
// DistributionList: a plain list of e-mail addresses. The mail manager reads one from a text file
// to send a message to everyone on it, and keeps one of the addresses an SMTP server refused,
// which the application reads back and clears.
//
// Every address holds "@" and has no white space at either end. addAddress keeps the list free of
// addresses that differ only in ASCII letter case; a file is taken as it is, duplicates included.
// Membership is looked up in a set of the addresses' lower-case forms, so adding and testing
// cost the same however long the list is. No log of its own, no facade.
#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/VarnockObject.h>

#include <string>
#include <unordered_set>

namespace varnock {

class LogBase;

class DistributionList : public VarnockObject {
public:
    // An empty list with an empty path.
    DistributionList();
    ~DistributionList() override;

    // Removes every address; the path stays.
    void clear();
    // Replaces the list with the addresses of a text file, one a line: each line is trimmed of
    // white space, and the lines that are not empty and hold "@" are taken in order. Returns the
    // number taken, or -1 when the file cannot be read (the list is then empty; the log says
    // why). A null path returns -1 at once and leaves the list and the path as they were.
    int loadFromFile(const char* utf8Path, LogBase* log);
    // Adds the address trimmed of white space unless the list already holds it in any letter
    // case. False (nothing added) when the trimmed text holds no "@" or is null; true otherwise.
    bool addAddress(const char* address);
    // Whether some address equals the text, ignoring ASCII letter case (the text is not trimmed).
    bool contains(const char* address) const;
    // Number of addresses.
    int getCount() const { return m_addresses.getSize(); }
    // The index-th address (the first is 0), or null when the index is out of range; valid until
    // the list changes.
    const char* getAddress(int index) const;
    // The file last given to loadFromFile.
    const char* getPath() const { return m_path.getString(); }

private:
    void append(const StringBuffer& address);
    static std::string lookupKey(const char* address);

    StringBuffer m_path;
    OwnedPtrArray<StringBuffer> m_addresses;
    std::unordered_set<std::string> m_keys;
};

} // namespace varnock
