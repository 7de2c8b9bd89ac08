/*
 * Passes calls on the facade to the one BlackList2 it owns, converting between XString and the
 * UTF-8 or StringBuffer arguments the engine takes. Members that enter a log context run in a
 * CallFrame, others in noFrame, and both turn an escaping exception into the failure value given
 * first; the plain flag and number properties call the engine directly. Extracted names arrive as
 * heap StringBuffers in an ExtPtrArray, held by OwnedStrings until moveInto has copied them into
 * the caller's array. The list and its settings live in the engine, so a password must be put
 * before the Save or Load that is to use it.
 */
#include <varnock/email/ClsBlackList.h>

#include <varnock/email/ClsEmail.h>
#include <varnock/email/Email2.h>
#include <varnock/foundation/ExtPtrArray.h>
#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/text/ClsStringArray.h>

#include <utility>

namespace varnock {

namespace {

// Appends every domain of the array, and deletes them.
void moveInto(ExtPtrArray& domains, ClsStringArray& out)
{
    // The cast is unchecked, so the array may hold nothing but StringBuffers.
    for (int i = 0; i < domains.getSize(); ++i)
        out.Append(static_cast<StringBuffer*>(domains.objectAt(i))->getString());
    // Deletion waits until the whole array is appended: if Append throws midway, the strings are
    // still in the array and the caller's OwnedStrings frees them during unwinding.
    domains.deleteAllObjects();
}

// Owns the StringBuffers an engine appends to a plain array.
struct OwnedStrings {
    ExtPtrArray items;
    ~OwnedStrings() { items.deleteAllObjects(); }
};

} // namespace

ClsBlackList::ClsBlackList() = default;

ClsBlackList::~ClsBlackList() = default;

// The failure argument also fixes the return type, so the body's result must convert to it.
template <class Result, class Body> Result ClsBlackList::noFrame(Result failure, Body&& body)
{
    return runNoThrow(
        std::move(failure), std::forward<Body>(body),
        [this](EscapeKind kind, const char* what) { ClsBase::logEscape(&m_log, kind, what); });
}

// ---- The list

bool ClsBlackList::AddDomainsX(XString& domains)
{
    // The engine call's outcome is not examined: true means only that no exception escaped, even
    // for a text that names no domain.
    return noFrame(false, [&] {
        m_engine.addDomains(domains.getUtf8());
        return true;
    });
}

bool ClsBlackList::RemoveDomainsX(XString& domains)
{
    return noFrame(false, [&] {
        m_engine.removeDomains(domains.getUtf8());
        return true;
    });
}

bool ClsBlackList::IsBlackListedX(XString& domain)
{
    return noFrame(false, [&] { return m_engine.isBlackListed(domain.getUtf8()); });
}

int ClsBlackList::get_Count()
{
    return m_engine.getCount();
}

bool ClsBlackList::GetDomainX(int index, XString& out)
{
    return noFrame(false, [&] {
        // Cleared before the look-up, so an index without a name cannot leave an earlier name in
        // out.
        out.clear();
        StringBuffer name;
        if (!m_engine.getDomain(index, name)) return false;
        out.setFromAnsi(name.getString());
        return true;
    });
}

// ---- Files

bool ClsBlackList::Save(XString& path)
{
    CallFrame frame(*this, "Save");
    return frame.run(false, [&] { return m_engine.saveFile(path.getUtf8(), &m_log); });
}

bool ClsBlackList::Load(XString& path)
{
    CallFrame frame(*this, "Load");
    return frame.run(false, [&] { return m_engine.loadFile(path.getUtf8(), &m_log); });
}

bool ClsBlackList::ExportTextFileX(XString& path)
{
    CallFrame frame(*this, "Export");
    return frame.run(false, [&] { return m_engine.exportTextFile(path.getUtf8(), &m_log); });
}

bool ClsBlackList::ImportTextFileX(XString& textPath, XString& outPath)
{
    CallFrame frame(*this, "Convert");
    return frame.run(false, [&] {
        return m_engine.convertTextFile(textPath.getUtf8(), outPath.getUtf8(), &m_log);
    });
}

// ---- Links

bool ClsBlackList::ContainsBlackListedDomainX(XString& text)
{
    CallFrame frame(*this, "ContainsBlackListed");
    return frame.run(false, [&] { return m_engine.containsBlackListedDomain(text.getUtf8Sb()); });
}

bool ClsBlackList::ContainsBlackListedDomain(ClsEmail& email)
{
    // A null engine gives false with no log entry, the same answer as for an e-mail that has no
    // listed domain.
    return noFrame(false, [&] {
        Email2* engine = email.getEmail2();
        return engine && m_engine.isEmailBlackListed(*engine);
    });
}

bool ClsBlackList::ExtractDomainsX(XString& text, ClsStringArray& out)
{
    CallFrame frame(*this, "ExtractDomains");
    return frame.run(false, [&] {
        // Set before anything is appended, so a domain linked twice lands in the array once. The
        // setting stays on in the caller's array afterwards.
        out.put_Unique(true);
        OwnedStrings domains;
        m_engine.extractLinkDomains(text.getUtf8Sb(), domains.items);
        moveInto(domains.items, out);
        return true;
    });
}

bool ClsBlackList::ExtractDomains(ClsEmail& email, ClsStringArray& out)
{
    CallFrame frame(*this, "ExtractDomains");
    return frame.run(false, [&] {
        out.put_Unique(true);
        Email2* engine = email.getEmail2();
        // getEmail2 tries to make a default engine when there is none, so null means that this
        // failed as well.
        if (!engine) {
            m_log.logError("The e-mail has no content.");
            return false;
        }
        OwnedStrings domains;
        m_engine.extractEmailDomains(*engine, domains.items);
        moveInto(domains.items, out);
        return true;
    });
}

bool ClsBlackList::ExtractIpAddresses(ClsEmail& email, ClsStringArray& out)
{
    CallFrame frame(*this, "ExtractDomains");
    return frame.run(false, [&] {
        Email2* engine = email.getEmail2();
        if (!engine) {
            m_log.logError("The e-mail has no content.");
            return false;
        }
        // The linked names are only input for the look-up and are freed at the end of the scope;
        // only the addresses move to the caller. The array's unique setting stays as the caller
        // made it.
        OwnedStrings domains, addresses;
        m_engine.extractEmailDomains(*engine, domains.items);
        // No result is checked here, so true can also come with no address appended.
        m_engine.resolveDomains(domains.items, addresses.items, &m_log);
        moveInto(addresses.items, out);
        return true;
    });
}

bool ClsBlackList::GetIpAddressX(XString& domain, XString& out)
{
    return noFrame(false, [&] {
        out.clear();
        StringBuffer address;
        if (!m_engine.domainToIpAddress(domain.getUtf8(), address, &m_log)) return false;
        out.setFromUtf8(address.getString());
        return true;
    });
}

// ---- Properties

bool ClsBlackList::get_BanDotInfo()
{
    return m_engine.getBanDotInfo();
}

void ClsBlackList::put_BanDotInfo(bool on)
{
    m_engine.setBanDotInfo(on);
}

bool ClsBlackList::get_BanDotBiz()
{
    return m_engine.getBanDotBiz();
}

void ClsBlackList::put_BanDotBiz(bool on)
{
    m_engine.setBanDotBiz(on);
}

void ClsBlackList::put_FilePassword(XString& password)
{
    // The value exists only because noFrame needs one; it is dropped, so a failure shows in the
    // log alone.
    noFrame(false, [&] {
        m_engine.setFilePassword(password.getUtf8());
        return true;
    });
}

int ClsBlackList::get_MaxResolveNames()
{
    return m_engine.getMaxResolveNames();
}

void ClsBlackList::put_MaxResolveNames(int n)
{
    m_engine.setMaxResolveNames(n);
}

int ClsBlackList::get_ResolveTimeoutMs()
{
    return m_engine.getResolveTimeoutMs();
}

void ClsBlackList::put_ResolveTimeoutMs(int ms)
{
    m_engine.setResolveTimeoutMs(ms);
}

} // namespace varnock
