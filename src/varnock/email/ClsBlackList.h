#pragma once
// ClsBlackList: the facade of the public BlackList object. It owns one BlackList2 and hands the
// public members to it: texts as UTF-8, names read back as ANSI text, paths as UTF-8.
//
// Members named after a log context (Save, Load, Export, Convert, ContainsBlackListed and the
// ExtractDomains family) clear the log and enter that context; the others keep the log as it is.
// Beside the flags of the list, three settings: the password block-list files are written and
// read with (by default the one every existing file was written with; the encryption only
// obscures a file, it does not protect it), and the number of names one ExtractEmailIpAddresses
// call resolves and how long each name may take.
//
// No member throws: each runs in ClsBase::CallFrame or runNoThrow and returns false, -1 or an
// empty string on failure.
#include <varnock/email/BlackList2.h>
#include <varnock/foundation/ClsBase.h>

namespace varnock {

class ClsEmail;
class ClsStringArray;
class XString;

class ClsBlackList : public ClsBase {
public:
    ClsBlackList();
    ~ClsBlackList() override;

    // ---- The list (no context)

    // Merges the domains of the text (tokens between blanks and line ends); true.
    bool AddDomainsX(XString& domains);
    // Removes the listed domains that the text names; true.
    bool RemoveDomainsX(XString& domains);
    // Whether the domain, or a domain it lies beneath, is listed.
    bool IsBlackListedX(XString& domain);
    // Number of listed domains.
    int get_Count();
    // Replaces out with the name at index; false and empty when there is none.
    bool GetDomainX(int index, XString& out);

    // ---- Files

    // "Save": writes the block-list file.
    bool Save(XString& path);
    // "Load": replaces the list with the file's; false with an empty list when the file cannot be
    // read, decrypted or decoded.
    bool Load(XString& path);
    // "Export": writes the names as text, one per line.
    bool ExportTextFileX(XString& path);
    // "Convert": writes a block-list file of the list and the text file's new domains.
    bool ImportTextFileX(XString& textPath, XString& outPath);

    // ---- Links

    // "ContainsBlackListed": whether the text links to a listed or banned domain.
    bool ContainsBlackListedDomainX(XString& text);
    // IsEmailBlackListed (no context): the same over the e-mail's bodies, From and Reply-To.
    bool ContainsBlackListedDomain(ClsEmail& email);
    // "ExtractDomains": the array is made to reject duplicates and receives every domain linked
    // from the text / the e-mail; true (false only when the e-mail has no engine).
    bool ExtractDomainsX(XString& text, ClsStringArray& out);
    bool ExtractDomains(ClsEmail& email, ClsStringArray& out);
    // ExtractEmailIpAddresses ("ExtractDomains"): appends the address of each linked domain that
    // resolves, at most MaxResolveNames names, each within ResolveTimeoutMs.
    bool ExtractIpAddresses(ClsEmail& email, ClsStringArray& out);
    // DomainToIpAddress (no context): the first IPv4 address of the domain; false and empty for
    // an empty domain or a lookup that fails or times out.
    bool GetIpAddressX(XString& domain, XString& out);

    // ---- Properties

    bool get_BanDotInfo();
    void put_BanDotInfo(bool on);
    bool get_BanDotBiz();
    void put_BanDotBiz(bool on);
    // The block-list file password (there is no getter); an empty one makes Save and Load fail.
    void put_FilePassword(XString& password);
    int get_MaxResolveNames();
    void put_MaxResolveNames(int n);
    int get_ResolveTimeoutMs();
    void put_ResolveTimeoutMs(int ms);

    BlackList2& getBlackList2() { return m_engine; }

private:
    // Runs a member that opens no frame; an escape is logged and gives failure.
    template <class Result, class Body> Result noFrame(Result failure, Body&& body);

    BlackList2 m_engine;
};

} // namespace varnock
