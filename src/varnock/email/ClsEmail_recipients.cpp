// The Email object's recipients (To, CC, Bcc) and its From and Reply-To addresses.
//
// The lists, the address parser, the validity check and the To and Cc fields belong to the
// engine. The facade trims, picks a charset for new non-ASCII display names, logs what it was
// given and explains each failure. An address a caller gives with CR, LF or NUL is refused:
// addresses travel into SMTP commands (RCPT TO, MAIL FROM) as well as into header lines, where a
// line break would start a command or a field of the caller's making, and a NUL would cut the
// address short without a word.
#include <varnock/email/ClsEmail.h>

#include <varnock/email/Email2.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>

#include <cstring>
#include <new>
#include <string>

namespace varnock {

namespace {

constexpr const char* kNoAddress = "No Email Address was provided";
constexpr const char* kNoAddresses = "No email addresses were provided";
constexpr const char* kBreakInAddress =
    "The email address holds a line break or a NUL character; it was not used.";

// An address argument: its UTF-8 text (null for none) and whether the caller's text held a NUL
// before its end, where the UTF-8 form stops.
struct AddressArg {
    const char* utf8;
    bool heldNul;

    static AddressArg of(const char* text) { return {text, false}; }
    static AddressArg of(XString& text)
    {
        const char* utf8 = text.getUtf8();
        return {utf8, strlen(utf8) != text.getSizeUtf8()};
    }
    // A NUL, or CR or LF in the text as the engine would get it.
    bool refusedAs(const StringBuffer& text) const
    {
        return heldNul || text.containsChar('\r') || text.containsChar('\n');
    }
};

// The engine; a facade that could not make one fails the member as out of memory would.
Email2& engineOf(ClsEmail& email)
{
    Email2* e = email.getEmail2();
    if (!e) throw std::bad_alloc();
    return *e;
}

void setOut(XString& out, const StringBuffer& utf8)
{
    out.setFromUtf8(utf8.getString());
}

using AdoptCharset = int (*)(Email2&, const char*);

// What the add members of one list hand the engine.
struct ListKind {
    const char* addFrame;
    const char* addMultipleFrame;
    bool (Email2::*addOne)(const char*, const char*);
    int (Email2::*addList)(const char*, LogBase*);
    // AddTo and AddCC give an e-mail without charset one for a non-ASCII name; AddBcc does not.
    bool adoptsCharset;
};

const ListKind kTo{"AddTo", "AddMultipleTo", &Email2::addTo, &Email2::addMultipleTo, true};
const ListKind kCc{"AddCC", "AddMultipleCC", &Email2::addCc, &Email2::addMultipleCc, true};
const ListKind kBcc{"AddBcc", "AddMultipleBcc", &Email2::addBcc, &Email2::addMultipleBcc, false};

// AddTo, AddCC and AddBcc once their frame is open.
bool addRecipient(Email2& e, LogBase& log, const ListKind& kind, const char* name,
                  const AddressArg& address, AdoptCharset adopt)
{
    StringBuffer n(name ? name : ""), a(address.utf8 ? address.utf8 : "");
    n.trimWhitespace();
    a.trimWhitespace();
    log.logData("name", n.getString());
    log.logData("address", a.getString());
    if (address.refusedAs(a)) {
        log.logError(kBreakInAddress);
        return false;
    }
    if (kind.adoptsCharset && !n.is7bit()) adopt(e, n.getString());
    if (a.getSize() == 0) {
        log.logError(kNoAddress);
        return false;
    }
    if (!(e.*kind.addOne)(n.getString(), a.getString())) {
        const std::string text = std::string("Invalid email address: name = [") + n.getString() +
                                 "], address = [" + a.getString() + "]";
        log.logError(text.c_str());
        return false;
    }
    return true;
}

// AddMultipleTo, AddMultipleCC and AddMultipleBcc once their frame is open.
bool addRecipientList(Email2& e, LogBase& log, const ListKind& kind, const AddressArg& list)
{
    if (!list.utf8) {
        log.logError(kNoAddresses);
        return false;
    }
    StringBuffer t(list.utf8);
    t.trimWhitespace();
    log.logData("addresses", t.getString());
    if (list.refusedAs(t)) {
        log.logError(kBreakInAddress);
        return false;
    }
    if (t.getSize() == 0) {
        log.logError(kNoAddress);
        return false;
    }
    if ((e.*kind.addList)(t.getString(), &log) == 0) {
        log.logError("No valid email addresses in the following string:");
        log.logError(t.getString());
        return false;
    }
    return true;
}

// Replaces out with what get appends for the index; true whatever the index.
bool getAt(ClsEmail& email, bool (Email2::*get)(int, StringBuffer&) const, int index, XString& out)
{
    return runNoThrow(false, [&] {
        out.clear();
        StringBuffer text;
        (engineOf(email).*get)(index, text);
        setOut(out, text);
        return true;
    });
}

} // namespace

// ---- Adding recipients

bool ClsEmail::AddTo(const char* name, const char* address)
{
    CallFrame frame(*this, kTo.addFrame);
    return frame.run(false, [&] {
        return addRecipient(engineOf(*this), m_log, kTo, name, AddressArg::of(address),
                            &adoptCharsetForUtf8);
    });
}

bool ClsEmail::AddToX(XString& name, XString& address)
{
    CallFrame frame(*this, kTo.addFrame);
    return frame.run(false, [&] {
        return addRecipient(engineOf(*this), m_log, kTo, name.getUtf8(), AddressArg::of(address),
                            &adoptCharsetForUtf8);
    });
}

bool ClsEmail::AddCC(const char* name, const char* address)
{
    CallFrame frame(*this, kCc.addFrame);
    return frame.run(false, [&] {
        return addRecipient(engineOf(*this), m_log, kCc, name, AddressArg::of(address),
                            &adoptCharsetForUtf8);
    });
}

bool ClsEmail::AddCCX(XString& name, XString& address)
{
    CallFrame frame(*this, kCc.addFrame);
    return frame.run(false, [&] {
        return addRecipient(engineOf(*this), m_log, kCc, name.getUtf8(), AddressArg::of(address),
                            &adoptCharsetForUtf8);
    });
}

bool ClsEmail::AddBcc(const char* name, const char* address)
{
    CallFrame frame(*this, kBcc.addFrame);
    return frame.run(false, [&] {
        return addRecipient(engineOf(*this), m_log, kBcc, name, AddressArg::of(address), nullptr);
    });
}

bool ClsEmail::AddBccX(XString& name, XString& address)
{
    CallFrame frame(*this, kBcc.addFrame);
    return frame.run(false, [&] {
        return addRecipient(engineOf(*this), m_log, kBcc, name.getUtf8(), AddressArg::of(address),
                            nullptr);
    });
}

bool ClsEmail::AddMultipleTo(const char* text)
{
    CallFrame frame(*this, kTo.addMultipleFrame);
    return frame.run(
        false, [&] { return addRecipientList(engineOf(*this), m_log, kTo, AddressArg::of(text)); });
}

bool ClsEmail::AddMultipleToX(XString& text)
{
    CallFrame frame(*this, kTo.addMultipleFrame);
    return frame.run(
        false, [&] { return addRecipientList(engineOf(*this), m_log, kTo, AddressArg::of(text)); });
}

bool ClsEmail::AddMultipleCC(const char* text)
{
    CallFrame frame(*this, kCc.addMultipleFrame);
    return frame.run(
        false, [&] { return addRecipientList(engineOf(*this), m_log, kCc, AddressArg::of(text)); });
}

bool ClsEmail::AddMultipleCCX(XString& text)
{
    CallFrame frame(*this, kCc.addMultipleFrame);
    return frame.run(
        false, [&] { return addRecipientList(engineOf(*this), m_log, kCc, AddressArg::of(text)); });
}

bool ClsEmail::AddMultipleBcc(const char* text)
{
    CallFrame frame(*this, kBcc.addMultipleFrame);
    return frame.run(false, [&] {
        return addRecipientList(engineOf(*this), m_log, kBcc, AddressArg::of(text));
    });
}

bool ClsEmail::AddMultipleBccX(XString& text)
{
    CallFrame frame(*this, kBcc.addMultipleFrame);
    return frame.run(false, [&] {
        return addRecipientList(engineOf(*this), m_log, kBcc, AddressArg::of(text));
    });
}

// ---- Reading the lists

bool ClsEmail::GetTo(int index, StringBuffer& out)
{
    CallFrame frame(*this, "GetTo");
    return frame.run(false, [&] { return engineOf(*this).getToDecoded(index, out); });
}

bool ClsEmail::GetToX(int index, XString& out)
{
    out.clear();
    StringBuffer text;
    return GetTo(index, text) && setUtf8Out(text, out);
}

bool ClsEmail::GetCC(int index, StringBuffer& out)
{
    CallFrame frame(*this, "GetCC");
    return frame.run(false, [&] { return engineOf(*this).getCcDecoded(index, out); });
}

bool ClsEmail::GetCCX(int index, XString& out)
{
    out.clear();
    StringBuffer text;
    return GetCC(index, text) && setUtf8Out(text, out);
}

bool ClsEmail::GetBcc(int index, StringBuffer& out)
{
    CallFrame frame(*this, "GetBcc");
    return frame.run(false, [&] { return engineOf(*this).getBccDecoded(index, out); });
}

bool ClsEmail::GetBccX(int index, XString& out)
{
    out.clear();
    StringBuffer text;
    return GetBcc(index, text) && setUtf8Out(text, out);
}

bool ClsEmail::GetToAddrX(int index, XString& out)
{
    return getAt(*this, &Email2::getToAddr, index, out);
}
bool ClsEmail::GetCcAddrX(int index, XString& out)
{
    return getAt(*this, &Email2::getCcAddr, index, out);
}
bool ClsEmail::GetBccAddrX(int index, XString& out)
{
    return getAt(*this, &Email2::getBccAddr, index, out);
}
bool ClsEmail::GetToNameX(int index, XString& out)
{
    return getAt(*this, &Email2::getToNameDecoded, index, out);
}
bool ClsEmail::GetCcNameX(int index, XString& out)
{
    return getAt(*this, &Email2::getCcNameDecoded, index, out);
}
bool ClsEmail::GetBccNameX(int index, XString& out)
{
    return getAt(*this, &Email2::getBccNameDecoded, index, out);
}

// ---- Clearing and counting

void ClsEmail::ClearTo()
{
    runNoThrowVoid([&] { engineOf(*this).clearTo(); });
}
void ClsEmail::ClearCC()
{
    runNoThrowVoid([&] { engineOf(*this).clearCc(); });
}
void ClsEmail::ClearBcc()
{
    runNoThrowVoid([&] { engineOf(*this).clearBcc(); });
}
int ClsEmail::get_NumTo()
{
    return runNoThrow(0, [&] { return engineOf(*this).getNumTo(); });
}
int ClsEmail::get_NumCC()
{
    return runNoThrow(0, [&] { return engineOf(*this).getNumCc(); });
}
int ClsEmail::get_NumBcc()
{
    return runNoThrow(0, [&] { return engineOf(*this).getNumBcc(); });
}

// ---- Sender and reply addresses

namespace {

// Replaces out with what get appends; empty when that throws.
void getText(XString& out, ClsEmail& email, void (Email2::*get)(StringBuffer&) const)
{
    runNoThrowVoid(
        [&] {
            StringBuffer text;
            (engineOf(email).*get)(text);
            setOut(out, text);
        },
        [&](EscapeKind, const char*) { out.clear(); });
}

} // namespace

void ClsEmail::get_FromX(XString& out)
{
    getText(out, *this, &Email2::getFromDecoded);
}

void ClsEmail::put_FromX(XString& text)
{
    runNoThrowVoid([&] {
        if (AddressArg::of(text).refusedAs(text.getUtf8Sb())) {
            CallFrame frame(*this, "From");
            m_log.logError(kBreakInAddress);
            return;
        }
        Email2& e = engineOf(*this);
        if (!text.getUtf8Sb().is7bit()) adoptCharsetFor(e, text);
        e.setFrom(text.getUtf8());
    });
}

void ClsEmail::get_FromNameX(XString& out)
{
    getText(out, *this, &Email2::getFromNameDecoded);
}

void ClsEmail::put_FromNameX(XString& name)
{
    runNoThrowVoid([&] {
        StringBuffer n(name.getUtf8());
        n.trimWhitespace();
        Email2& e = engineOf(*this);
        if (!n.is7bit()) adoptCharsetForUtf8(e, n.getString());
        e.setFromName(n.getString());
    });
}

void ClsEmail::get_FromAddressX(XString& out)
{
    getText(out, *this, &Email2::getFromAddress);
}

void ClsEmail::put_FromAddressX(XString& address)
{
    runNoThrowVoid([&] {
        StringBuffer a(address.getUtf8());
        a.trimWhitespace();
        if (AddressArg::of(address).refusedAs(a)) {
            CallFrame frame(*this, "FromAddress");
            m_log.logError(kBreakInAddress);
            return;
        }
        engineOf(*this).setFromAddress(a.getString());
    });
}

void ClsEmail::get_ReplyToX(XString& out)
{
    getText(out, *this, &Email2::getReplyTo);
}

void ClsEmail::put_ReplyToX(XString& text)
{
    runNoThrowVoid([&] {
        if (AddressArg::of(text).refusedAs(text.getUtf8Sb())) {
            CallFrame frame(*this, "ReplyTo");
            m_log.logError(kBreakInAddress);
            return;
        }
        engineOf(*this).setReplyTo(text.getUtf8());
    });
}

} // namespace varnock
