// The Email object's recipients and its sender and reply addresses.
#include "ClsEmailFieldsUtil.h"

#include <varnock/email/ClsEmail.h>
#include <varnock/email/Email2.h>

#include <gtest/gtest.h>

using namespace varnock;
using namespace email_test;

namespace {

const char kCyrillic[] = "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD"; // Иван
const char kLatin[] = "Zo\xC3\xAB";                          // Zoë

// The list is a parameter so that one test body can run for all three. The helpers below turn it
// into the matching method of the e-mail object.
enum class List { To, Cc, Bcc };

// The arguments are copied into named variables because the methods take modifiable references,
// which a temporary cannot bind to.
bool add(ClsEmail& e, List list, const std::string& name, const std::string& address)
{
    XString n = x(name), a = x(address);
    switch (list) {
    case List::To:
        return e.AddToX(n, a);
    case List::Cc:
        return e.AddCCX(n, a);
    case List::Bcc:
        return e.AddBccX(n, a);
    }
    // Reached only for a value outside the enum. The switch has no default, so a compiler can warn
    // when a new list is added and not handled here.
    return false;
}

bool addMultiple(ClsEmail& e, List list, const std::string& text)
{
    XString t = x(text);
    switch (list) {
    case List::To:
        return e.AddMultipleToX(t);
    case List::Cc:
        return e.AddMultipleCCX(t);
    case List::Bcc:
        return e.AddMultipleBccX(t);
    }
    return false;
}

int count(ClsEmail& e, List list)
{
    return list == List::To ? e.get_NumTo() : list == List::Cc ? e.get_NumCC() : e.get_NumBcc();
}

std::string addrAt(ClsEmail& e, List list, int i)
{
    // The variable starts with a value, so an index out of range returns an empty string only if
    // the getter really cleared it. GettersByIndex depends on this.
    XString out = x("stale");
    bool ok = list == List::To   ? e.GetToAddrX(i, out)
              : list == List::Cc ? e.GetCcAddrX(i, out)
                                 : e.GetBccAddrX(i, out);
    EXPECT_TRUE(ok) << "the address getters return true whatever the index";
    return utf8(out);
}

std::string nameAt(ClsEmail& e, List list, int i)
{
    // Works like addrAt, with the same old value to be overwritten. For a recipient stored without
    // a display name the result is empty as well, so an empty name alone does not tell a bad index
    // from a missing name.
    XString out = x("stale");
    bool ok = list == List::To   ? e.GetToNameX(i, out)
              : list == List::Cc ? e.GetCcNameX(i, out)
                                 : e.GetBccNameX(i, out);
    EXPECT_TRUE(ok);
    return utf8(out);
}

const List kLists[] = {List::To, List::Cc, List::Bcc};

// The spelling matters: the tests append it to "Add" and "AddMultiple" to find the method's name
// in the log, and the methods are called AddCC and AddMultipleCC, with two capitals.
const char* listName(List list)
{
    return list == List::To ? "To" : list == List::Cc ? "CC" : "Bcc";
}

} // namespace

// ---- Adding one recipient

TEST(ClsEmailRecipients, AddTrimsLogsAndExplainsFailures)
{
    // The stored values are null for the cases that fail, and a null logged text means that only
    // the method's name is looked for.
    struct Case {
        const char* what;
        std::string name, address;
        bool ok;
        const char* storedName;
        const char* storedAddress;
        const char* logged;
    };
    // The last two rows draw the line for line breaks. At the end of an address they are trimmed
    // like blanks; inside it they make the call fail, as what follows could otherwise become a
    // line of its own.
    const Case cases[] = {
        {"blanks around, empty name", "", "  bob@example.com \t", true, "", "bob@example.com",
         "bob@example.com"},
        {"name and address", "  Bob Smith ", "<bob@example.com>", true, "Bob Smith",
         "bob@example.com", "Bob Smith"},
        {"address of blanks", "Bob", "   ", false, nullptr, nullptr,
         "No Email Address was provided"},
        {"no at sign", "Bob", " bob.example.com ", false, nullptr, nullptr,
         "Invalid email address: name = [Bob], address = [bob.example.com]"},
        {"line break inside", "Bob", "bob@example.com\r\nRCPT TO:<victim@example.com>", false,
         nullptr, nullptr, "line break or a NUL"},
        {"line break at the end is trimmed", "Bob", "bob@example.com\r\n", true, "Bob",
         "bob@example.com", nullptr},
    };
    for (List list : kLists)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(listName(list)) + ": " + c.what);
            ClsEmail email;
            EXPECT_EQ(add(email, list, c.name, c.address), c.ok);
            // The log is copied straight after the add, before the getters below are called on the
            // same object, so it is certain to describe the add.
            const std::string log = logOf(email);
            EXPECT_NE(log.find(std::string("Add") + listName(list)), std::string::npos) << log;
            if (c.logged) {
                EXPECT_NE(log.find(c.logged), std::string::npos) << log;
            }
            ASSERT_EQ(count(email, list), c.ok ? 1 : 0);
            // This has to come before the comparisons: the stored values of a failing case are
            // null, and comparing a string with a null pointer is undefined.
            if (!c.ok) continue;
            EXPECT_EQ(addrAt(email, list, 0), c.storedAddress);
            EXPECT_EQ(nameAt(email, list, 0), c.storedName);
        }
}

TEST(ClsEmailRecipients, AddressThatHeldANulIsRefused)
{
    const char16_t units[] = u"bob@example.com\0@evil.example";
    XString address, name = x("Bob");
    address.setFromUnicode2(units, 30);
    ClsEmail email;
    EXPECT_FALSE(email.AddToX(name, address));
    EXPECT_FALSE(email.AddCCX(name, address));
    EXPECT_FALSE(email.AddBccX(name, address));
    EXPECT_FALSE(email.AddMultipleToX(address));
    EXPECT_NE(logOf(email).find("line break or a NUL"), std::string::npos) << logOf(email);
    // No count can be negative, so a sum of 0 proves that all three lists are empty.
    EXPECT_EQ(email.get_NumTo() + email.get_NumCC() + email.get_NumBcc(), 0);
}

TEST(ClsEmailRecipients, DisplayNamesAdoptACharsetForToAndCcOnly)
{
    struct Case {
        List list;
        const char* startCharset;
        const char* name;
        int expectedCodePage;
    };
    // Code page 28591 is iso-8859-1, 28595 is iso-8859-5 with the Cyrillic letters, and 0 means
    // that no charset was adopted. The last row starts with a charset that cannot hold the
    // Cyrillic name: the charset stays, and the name must still read back in full.
    const Case cases[] = {
        {List::Cc, nullptr, kCyrillic, 28595},      {List::To, nullptr, kLatin, 28591},
        {List::Bcc, nullptr, kCyrillic, 0},         {List::To, nullptr, "Plain", 0},
        {List::To, "iso-8859-1", kCyrillic, 28591},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(listName(c.list)) + " " + c.name);
        ClsEmail email;
        // The charset must be set before the recipient is added, since the add decides whether one
        // has to be adopted.
        if (c.startCharset) email.getEmail2()->setCharsetName(c.startCharset);
        ASSERT_TRUE(add(email, c.list, c.name, "ivan@example.com"));
        EXPECT_EQ(codePageOf(email), c.expectedCodePage);
        EXPECT_EQ(nameAt(email, c.list, 0), c.name);
    }
    // AddMultiple adopts nothing.
    ClsEmail email;
    ASSERT_TRUE(addMultiple(email, List::To, std::string(kCyrillic) + " <ivan@example.com>"));
    EXPECT_EQ(codePageOf(email), 0);
}

TEST(ClsEmailRecipients, LineBreaksInDisplayNamesNeverReachTheHeaderRaw)
{
    ClsEmail email;
    // Unlike an address, a display name with a line break is accepted, so both adds must succeed
    // and the rendering has to neutralise the break. One name uses CR LF and the other a bare LF,
    // because either could end a header line.
    ASSERT_TRUE(add(email, List::To, "Eve\r\nBcc: victim@example.com", "eve@example.com"));
    ASSERT_TRUE(add(email, List::Cc, "Eve\nX-Injected: yes", "eve2@example.com"));
    const std::string mime = mimeOf(email);
    EXPECT_FALSE(headerHasLine(mime, "Bcc")) << mime;
    EXPECT_FALSE(headerHasLine(mime, "X-Injected")) << mime;
}

// ---- Adding several recipients

TEST(ClsEmailRecipients, AddMultipleAddsTheValidOnes)
{
    struct Case {
        const char* what;
        std::string text;
        bool ok;
        int added;
        const char* logged;
    };
    // The first row covers three rules at once: the comma inside the quotes does not split the
    // name, the blanks around are ignored, and "nobody" is left out without making the call fail,
    // so two are added. The last row is refused as a whole although both addresses in it are
    // valid.
    const Case cases[] = {
        {"two valid and one without at sign",
         " a@example.com, \"B, the second\" <b@example.com>, nobody ", true, 2, nullptr},
        {"a duplicate counts once", "a@example.com, A@example.com", true, 1, nullptr},
        {"commas only", ",,,", false, 0, "No valid email addresses in the following string:"},
        {"blank", "  \t ", false, 0, "No Email Address was provided"},
        {"line break inside", "a@example.com,\r\nb@example.com", false, 0, "line break or a NUL"},
    };
    for (List list : kLists)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(listName(list)) + ": " + c.what);
            ClsEmail email;
            EXPECT_EQ(addMultiple(email, list, c.text), c.ok);
            // The second row adds one recipient from two spellings, so duplicates are recognised
            // without regard to case.
            EXPECT_EQ(count(email, list), c.added);
            const std::string log = logOf(email);
            EXPECT_NE(log.find(std::string("AddMultiple") + listName(list)), std::string::npos)
                << log;
            if (c.logged) {
                EXPECT_NE(log.find(c.logged), std::string::npos) << log;
            }
        }

    ClsEmail email;
    // A null pointer has a message of its own, different from the one for blank text in the table.
    EXPECT_FALSE(email.AddMultipleTo(nullptr));
    EXPECT_NE(logOf(email).find("No email addresses were provided"), std::string::npos);
    EXPECT_FALSE(email.AddMultipleTo(",,"));
    // The text follows the error on a line of its own.
    const std::string log = logOf(email);
    const size_t err = log.find("No valid email addresses in the following string:");
    ASSERT_NE(err, std::string::npos) << log;
    // The search starts at the error, so commas that were logged earlier cannot satisfy it.
    EXPECT_NE(log.find(",,", err), std::string::npos) << log;
}

// ---- Reading the lists

TEST(ClsEmailRecipients, GettersByIndex)
{
    // The name comes in as an encoded word in which =C3=AB stands for the two UTF-8 bytes of ë.
    // The getters must hand it out decoded, as the comparisons with kLatin show.
    std::unique_ptr<ClsEmail> email =
        emailFrom("To: =?utf-8?Q?Zo=C3=AB?= <zoe@example.com>\r\nCc: c@example.com\r\n\r\nx\r\n");
    ASSERT_TRUE(email);
    ASSERT_TRUE(email->AddBcc("Hidden", "h@example.com"));

    StringBuffer full;
    EXPECT_TRUE(email->GetTo(0, full));
    EXPECT_NE(str(full).find(kLatin), std::string::npos) << str(full);
    EXPECT_NE(str(full).find("<zoe@example.com>"), std::string::npos) << str(full);
    XString out;
    EXPECT_TRUE(email->GetCCX(0, out));
    // Without a display name the full form is the bare address, with no angle brackets.
    EXPECT_EQ(utf8(out), "c@example.com");
    EXPECT_TRUE(email->GetBccX(0, out));
    EXPECT_NE(utf8(out).find("h@example.com"), std::string::npos);

    // Each list holds one recipient, so 1 is the first index past the end.
    for (int bad : {-1, 1, 7}) {
        SCOPED_TRACE(bad);
        StringBuffer none;
        // Two conventions meet here. The getters for the full recipient return false for a bad
        // index, while those for address or name return true, as addrAt and nameAt expect. Both
        // leave an empty string, and GetTo logs no index error.
        EXPECT_FALSE(email->GetTo(bad, none));
        EXPECT_EQ(str(none), "");
        EXPECT_EQ(logOf(*email).find("Index out of range"), std::string::npos);
        XString stale = x("stale");
        EXPECT_FALSE(email->GetCCX(bad, stale));
        EXPECT_EQ(utf8(stale), "");
        EXPECT_EQ(addrAt(*email, List::To, bad), "");
        EXPECT_EQ(nameAt(*email, List::Bcc, bad), "");
    }
    // Index 0 is read again after the bad ones to show that they did no harm to the list.
    EXPECT_EQ(addrAt(*email, List::To, 0), "zoe@example.com");
    EXPECT_EQ(nameAt(*email, List::To, 0), kLatin);
}

TEST(ClsEmailRecipients, BccStaysOutOfTheHeaderAndClearing)
{
    ClsEmail email;
    ASSERT_TRUE(email.AddTo("", "to@example.com"));
    ASSERT_TRUE(email.AddCC("", "cc@example.com"));
    ASSERT_TRUE(email.AddBcc("Secret", "bcc@example.com"));
    std::string mime = mimeOf(email);
    EXPECT_TRUE(headerHasLine(mime, "To"));
    EXPECT_TRUE(headerHasLine(mime, "Cc"));
    // The whole text is searched, not just for a Bcc line, so the address must not appear in any
    // other field either.
    EXPECT_EQ(mime.find("bcc@example.com"), std::string::npos) << mime;

    email.ClearTo();
    email.ClearCC();
    email.ClearBcc();
    EXPECT_EQ(email.get_NumTo() + email.get_NumCC() + email.get_NumBcc(), 0);
    // The text has to be rendered again, because the earlier copy still shows the recipients. With
    // the lists empty the fields must vanish and not remain as empty lines.
    mime = mimeOf(email);
    EXPECT_FALSE(headerHasLine(mime, "To"));
    EXPECT_FALSE(headerHasLine(mime, "Cc"));
}

// ---- Sender and reply addresses

TEST(ClsEmailSender, FromAndItsParts)
{
    ClsEmail email;
    XString from = x(std::string(kLatin) + " <zoe@example.org>");
    email.put_FromX(from);
    XString out;
    email.get_FromX(out);
    EXPECT_NE(utf8(out).find(kLatin), std::string::npos) << utf8(out);
    EXPECT_NE(utf8(out).find("<zoe@example.org>"), std::string::npos) << utf8(out);
    email.get_FromNameX(out);
    EXPECT_EQ(utf8(out), kLatin);
    email.get_FromAddressX(out);
    EXPECT_EQ(utf8(out), "zoe@example.org");

    XString name = x("  Zed  "), address = x("  zed@example.net ");
    // Name and address are set one after the other, and the full field must then show both new
    // values. The second setter must therefore keep the name that the first one stored.
    email.put_FromNameX(name);
    email.put_FromAddressX(address);
    email.get_FromX(out);
    EXPECT_NE(utf8(out).find("Zed"), std::string::npos) << utf8(out);
    EXPECT_NE(utf8(out).find("<zed@example.net>"), std::string::npos) << utf8(out);

    // An address without at sign, and a From text that does not parse, change nothing.
    XString noAt = x("not-an-address");
    email.put_FromAddressX(noAt);
    XString empty = x("");
    email.put_FromX(empty);
    // One read covers both refused values above it. The address must still be the one set before
    // them, which also shows that an empty From text does not clear the sender.
    email.get_FromAddressX(out);
    EXPECT_EQ(utf8(out), "zed@example.net");

    XString replyTo = x("Replies <replies@example.com>");
    email.put_ReplyToX(replyTo);
    email.get_ReplyToX(out);
    EXPECT_NE(utf8(out).find("replies@example.com"), std::string::npos) << utf8(out);
}

TEST(ClsEmailSender, AddressesWithLineBreaksAreRefused)
{
    const std::string evil = "a@example.com\r\nBcc: victim@example.com";
    struct Case {
        const char* what;
        // Plain function pointers are enough, because the lambdas below capture nothing.
        void (*set)(ClsEmail&, XString&);
        void (*get)(ClsEmail&, XString&);
    };
    const Case cases[] = {
        {"From", [](ClsEmail& e, XString& v) { e.put_FromX(v); },
         [](ClsEmail& e, XString& v) { e.get_FromAddressX(v); }},
        {"FromAddress", [](ClsEmail& e, XString& v) { e.put_FromAddressX(v); },
         [](ClsEmail& e, XString& v) { e.get_FromAddressX(v); }},
        {"ReplyTo", [](ClsEmail& e, XString& v) { e.put_ReplyToX(v); },
         [](ClsEmail& e, XString& v) { e.get_ReplyToX(v); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClsEmail email;
        XString good = x("old@example.com");
        // A valid value goes in first. The refused one must leave it in place, and on an e-mail
        // without a sender that could not be told from a value that was cleared.
        c.set(email, good);
        XString bad = x(evil);
        c.set(email, bad);
        // The log is taken before the getter and the rendering use the e-mail, so it belongs to
        // the refused call.
        const std::string log = logOf(email);
        EXPECT_NE(log.find(c.what), std::string::npos) << log;
        EXPECT_NE(log.find("line break or a NUL"), std::string::npos) << log;
        XString now;
        c.get(email, now);
        EXPECT_NE(utf8(now).find("old@example.com"), std::string::npos) << utf8(now);
        EXPECT_FALSE(headerHasLine(mimeOf(email), "Bcc"));
    }
}
