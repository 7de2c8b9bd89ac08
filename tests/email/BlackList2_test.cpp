// The domain block list: normalising names, the matching rules, adding and removing, the
// block-list file and the text files, link domains of texts and e-mails, and resolving.
#include <varnock/crypto/ClsAesInterop.h>
#include <varnock/email/BlackList2.h>
#include <varnock/email/ClsBlackList.h>
#include <varnock/email/ClsEmail.h>
#include <varnock/email/Email2.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/ExtPtrArray.h>
#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/foundation/VarnockBzip2.h>
#include <varnock/foundation/XString.h>
#include <varnock/text/ClsStringArray.h>

#include "support/LogText.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace varnock;
using varnock_test::TempDir;

namespace {

// Two listable names whose hashes are equal (0x0a66721e).
constexpr const char* kCollidingA = "sccntyof.com";
constexpr const char* kCollidingB = "wroirfax.com";

std::string normalised(const char* text)
{
    StringBuffer sb(text);
    BlackList2::normalizeDomain(sb);
    return sb.getString();
}

XString x(const std::string& s)
{
    XString v;
    v.setFromUtf8(s.c_str());
    return v;
}

std::vector<std::string> names(ClsBlackList& list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.get_Count(); ++i) {
        XString name;
        EXPECT_TRUE(list.GetDomainX(i, name));
        out.emplace_back(name.getUtf8());
    }
    return out;
}

bool listed(ClsBlackList& list, const std::string& text)
{
    XString t = x(text);
    return list.IsBlackListedX(t);
}

void add(ClsBlackList& list, const std::string& text)
{
    XString t = x(text);
    ASSERT_TRUE(list.AddDomainsX(t));
}

bool save(ClsBlackList& list, const std::string& path)
{
    XString p = x(path);
    return list.Save(p);
}

bool load(ClsBlackList& list, const std::string& path)
{
    XString p = x(path);
    return list.Load(p);
}

std::string logOf(ClsBlackList& list)
{
    return varnock_test::textLogOf(*list.getLog());
}

// Lowest byte first whatever the host's byte order: 5 becomes 05 00 00 00, the form of the numbers
// in a block-list file.
std::string u32le(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    return s;
}

// One record is the hash, the name's length, the name and a 0 byte that the length does not count,
// so a.com takes 4 + 4 + 5 + 1 = 14 bytes. The hash is a parameter so that a test can store one
// that does not fit the name.
std::string record(const std::string& name, uint32_t hash)
{
    return u32le(hash) + u32le(static_cast<uint32_t>(name.size())) + name + std::string(1, '\0');
}

std::string record(const std::string& name)
{
    return record(name, BlackList2::hashBytes(name.data(), static_cast<u32>(name.size())));
}

// Records compressed and encrypted as a block-list file is.
std::string sealed(const std::string& records, const char* password)
{
    // Compression comes before encryption, as the loader decrypts first and then unpacks. The
    // records are not checked and no end mark is added, so malformed input reaches the file as it
    // is.
    DataBuffer plain, packed, file;
    plain.append(records.data(), static_cast<u32>(records.size()));
    VarnockBzip2::compress(plain, packed);
    ClsAesInterop aes;
    EXPECT_TRUE(aes.setPassword(password));
    EXPECT_TRUE(aes.encrypt(packed, file));
    return std::string(reinterpret_cast<const char*>(file.getData2()), file.getSize());
}

std::unique_ptr<Email2> emailWithHtml(const std::string& html)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    DataBuffer body;
    body.append(html.data(), static_cast<u32>(html.size()));
    e->setHtmlBody(body);
    return e;
}

std::vector<std::string> strings(ClsStringArray& a)
{
    std::vector<std::string> out;
    for (int i = 0; i < a.get_Count(); ++i)
        out.emplace_back(a.getStringPtr(i));
    return out;
}

} // namespace

TEST(BlackList2, NormalisesToTheRegisteredDomain)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"  HTTP://Mail.Shop.Example.COM/path/x.html?q=1&r=2#top \r\n", "example.com"},
        {"a.b.example.co.uk", "example.co.uk"},
        {"mail.city.ny.us", "city.ny.us"},
        {"mail.example.us", "example.us"},
        {"127.16.1.10", "127.16.1.10"},
        {"127.0.0.9:25", "127.0.0.9"},
        {"joe@mail.example.org", "example.org"},
        {"https://user:pw@www.example.org:8080/x", "example.org"},
        {"www.example.de", "example.de"},
        {"mail.example.de", "mail.example.de"},
        {"example.com/", "example.com"},
        {"3com.com", "3com.com"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalised(c.in), c.out) << c.in;
}

TEST(BlackList2, HashIsMaskedCrc32OfTheName)
{
    // Pinned to a fixed value because hashes are stored in block-list files, and a record whose
    // hash does not fit its name makes the load fail; another hash function would shut out
    // existing files.
    EXPECT_EQ(BlackList2::hashDomain(StringBuffer("a.com")), 0x096A6E19u);
    // The tests with equal hashes rest on this pair; if it stopped colliding they would no longer
    // show that names are compared after hashes.
    EXPECT_EQ(BlackList2::hashDomain(StringBuffer(kCollidingA)),
              BlackList2::hashDomain(StringBuffer(kCollidingB)));
}

TEST(BlackList2, MatchingRules)
{
    ClsBlackList list;
    // Only the first of the colliding pair is added, so the second must be turned down by its name
    // although the hash agrees. Spaces and line breaks both separate names.
    add(list, std::string("example.com example.de\nexample.co.uk t.co 127.16.1.10 ") + kCollidingA);
    // A listed name covers itself and its subdomains, and the match must begin at a label:
    // shop.example.co.uk is found through example.co.uk, but notexample.com is not found through
    // example.com. Nor does a name match when more labels follow it, as in example.com.au.
    // Addresses match only whole, so neither 16.1.10 nor 1.127.16.1.10 is found through
    // 127.16.1.10.
    const struct {
        const char* text;
        bool found;
    } cases[] = {
        {"HTTP://A.B.EXAMPLE.COM/Path?x=1", true},
        {"example.com", true},
        {"notexample.com", false},
        {"example.com.au", false},
        {"example.de", true},
        // Subdomains are found under two-letter top-level domains as well.
        {"mail.example.de", true},
        {"a.b.c.example.de", true},
        {"example.de.evil.net", false},
        {"example.co.uk", true},
        {"shop.example.co.uk", true},
        {"other.co.uk", false},
        {"t.co", true},
        {"x.t.co", true},
        {"127.16.1.10", true},
        {"http://127.16.1.10:8080/", true},
        {"16.1.10", false},
        {"1.127.16.1.10", false},
        {kCollidingA, true},
        {kCollidingB, false},
        {"", false},
        {"com", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(listed(list, c.text), c.found) << c.text;
}

TEST(BlackList2, AddKeepsHashOrderAndIgnoresRepeatsAndNonDomains)
{
    ClsBlackList list;
    add(list, "a.com b.com\r\nc.org");
    std::vector<std::string> got = names(list);
    ASSERT_EQ(got.size(), 3u);
    for (size_t i = 1; i < got.size(); ++i) {
        EXPECT_LT(BlackList2::hashDomain(StringBuffer(got[i - 1].c_str())),
                  BlackList2::hashDomain(StringBuffer(got[i].c_str())));
    }
    // The three spellings all normalise to a.com. Comparing the whole vector shows that neither
    // the count nor the order moved.
    add(list, "a.com A.COM http://www.a.com/");
    EXPECT_EQ(names(list), got);

    // Names that are not domains are ignored; short domains are listed.
    add(list, "a.b x.y .com a..b ab. \t \r\n");
    EXPECT_EQ(list.get_Count(), 3);
    add(list, "t.co x.ai");
    EXPECT_EQ(list.get_Count(), 5);
    EXPECT_TRUE(listed(list, "x.ai"));

    XString out;
    // With five names 4 is the last index, so 5 and -1 test both edges; a failed read leaves the
    // output empty.
    EXPECT_FALSE(list.GetDomainX(5, out));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_FALSE(list.GetDomainX(-1, out));
}

TEST(BlackList2, EqualHashesAreBothFoundAndRemovedApart)
{
    // Many other names around the pair, so that the search meets either of them first.
    for (int extra : {0, 1, 7, 50}) {
        ClsBlackList list;
        std::string text = std::string(kCollidingB) + " " + kCollidingA;
        for (int i = 0; i < extra; ++i)
            text += " n" + std::to_string(i) + ".example.net";
        add(list, text);
        EXPECT_TRUE(listed(list, kCollidingA)) << extra;
        EXPECT_TRUE(listed(list, kCollidingB)) << extra;
        XString remove = x(kCollidingA);
        // The pair shares a hash, so removal has to compare names; going by the hash alone could
        // take out the other name and leave this one.
        ASSERT_TRUE(list.RemoveDomainsX(remove));
        EXPECT_FALSE(listed(list, kCollidingA)) << extra;
        EXPECT_TRUE(listed(list, kCollidingB)) << extra;
    }
}

TEST(BlackList2, RemoveTakesOnlyListedNames)
{
    ClsBlackList list;
    add(list, "a.com b.com c.org");
    const std::vector<std::string> before = names(list);
    XString notListed = x("d.com b.co sub.b.de");
    ASSERT_TRUE(list.RemoveDomainsX(notListed));
    EXPECT_EQ(names(list), before);

    // Names to remove are normalised like names to add, so the URL takes out b.com.
    XString some = x("HTTP://WWW.B.COM/x a.com");
    ASSERT_TRUE(list.RemoveDomainsX(some));
    EXPECT_EQ(names(list), std::vector<std::string>{"c.org"});

    // Works directly on the engine inside list. removeDomain gets the hash and the name and needs
    // both to fit: the hash of c.org with c.orgx removes nothing, and the count stays 1.
    BlackList2& engine = list.getBlackList2();
    engine.removeDomain(BlackList2::hashDomain(StringBuffer("c.org")), "c.orgx");
    EXPECT_EQ(engine.getCount(), 1);
    engine.removeDomain(BlackList2::hashDomain(StringBuffer("c.org")), "c.org");
    EXPECT_EQ(engine.getCount(), 0);
}

TEST(BlackList2, SaveAndLoadRestoreTheList)
{
    TempDir dir;
    ClsBlackList list;
    add(list,
        std::string("a.com b.com c.org t.co example.co.uk ") + kCollidingA + " " + kCollidingB);
    ASSERT_TRUE(save(list, dir.file("list.bin"))) << logOf(list);

    const std::string file = varnock_test::readFileBytes(dir.file("list.bin"));
    // AES works on blocks of 16 bytes, so the size is a whole multiple. At least one block is
    // required first, as an empty file would pass the remainder test too.
    ASSERT_GE(file.size(), 16u);
    EXPECT_EQ(file.size() % 16, 0u);
    EXPECT_NE(file.substr(0, 4), u32le(VarnockBzip2::kMagic)) << "AES output, not the container";

    ClsBlackList again;
    ASSERT_TRUE(load(again, dir.file("list.bin"))) << logOf(again);
    EXPECT_EQ(names(again), names(list));
    EXPECT_TRUE(listed(again, "mail.example.co.uk"));

    // An empty list saves and loads too.
    ClsBlackList empty;
    ASSERT_TRUE(save(empty, dir.file("empty.bin")));
    // again still holds seven names here, so a count of 0 shows that Load replaces the list and
    // does not add to it.
    ASSERT_TRUE(load(again, dir.file("empty.bin"))) << logOf(again);
    EXPECT_EQ(again.get_Count(), 0);

    EXPECT_FALSE(save(list, dir.file("no/such/dir/list.bin")));
    EXPECT_NE(logOf(list), "");
}

TEST(BlackList2, LoadRefusesFilesItCannotRead)
{
    TempDir dir;
    const char* password = BlackList2::kDefaultFilePassword;
    const std::string end = u32le(BlackList2::kEndMark);
    const std::string good = record("a.com");
    // logged is the text that shows at which stage the load stopped. The text file has 26 bytes,
    // no multiple of 16, while the 64 bytes of the next row fill four blocks and fail all the
    // same. The last rows have sound layers and bad records: a hash with no length after it, a
    // length of 100 with 3 bytes left, a d where the 0 byte belongs, a 0 byte within a name, and a
    // hash that is not that of a.com.
    const struct {
        const char* what;
        std::string bytes;
        const char* logged;
    } cases[] = {
        {"empty file", "", "empty"},
        {"text file", "example.com\r\nexample.org\r\n", "decrypted"},
        {"random blocks", std::string(64, '\x5A'), "decrypted"},
        {"other password", sealed(good + end, "another password"), "decrypted"},
        {"not compressed",
         [] {
             // Encrypted with the right password but never compressed, so decryption succeeds and
             // the failure falls to unpacking.
             ClsAesInterop aes;
             aes.setPassword(BlackList2::kDefaultFilePassword);
             DataBuffer in, out;
             in.append("plain records", 13);
             aes.encrypt(in, out);
             return std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize());
         }(),
         "decompress"},
        {"no end mark", sealed(good, password), "end mark"},
        {"cut record", sealed(good + u32le(5), password), "cut short"},
        {"name past the end", sealed(good + u32le(1) + u32le(100) + "abc", password), "past"},
        {"no terminator", sealed(u32le(1) + u32le(3) + "abcd" + end, password), "past"},
        {"inner NUL", sealed(record(std::string("ab\0cd", 5)) + end, password), "past"},
        {"wrong hash", sealed(record("a.com", 12345) + end, password), "hash"},
    };
    for (const auto& c : cases) {
        ClsBlackList list;
        // A name is put in first so that the count of 0 shows that a failed load empties the list
        // and does not keep the old one.
        add(list, "keep.com");
        const std::string path = dir.file("bad.bin");
        varnock_test::writeFileBytes(path, c.bytes);
        EXPECT_FALSE(load(list, path)) << c.what;
        EXPECT_EQ(list.get_Count(), 0) << c.what;
        EXPECT_NE(logOf(list).find(c.logged), std::string::npos) << c.what << "\n" << logOf(list);
    }
    ClsBlackList list;
    EXPECT_FALSE(load(list, dir.file("missing.bin")));
    EXPECT_NE(logOf(list), "");

    // Records out of hash order are sorted; names that could never be listed are left out.
    const std::string path = dir.file("unsorted.bin");
    std::vector<std::string> domains = {"b.com", "c.org", "a.com", "d.net"};
    std::string records;
    for (const std::string& d : domains)
        records += record(d);
    // ab is not a domain and is dropped, with a namesNotListable line in the log, leaving four of
    // the five records. Reading stops at the end mark, so the bytes behind it are ignored.
    records += record("ab") + end + "trailing bytes after the end mark";
    varnock_test::writeFileBytes(path, sealed(records, password));
    ASSERT_TRUE(load(list, path)) << logOf(list);
    EXPECT_EQ(list.get_Count(), 4);
    for (const std::string& d : domains)
        EXPECT_TRUE(listed(list, d)) << d;
    EXPECT_NE(logOf(list).find("namesNotListable"), std::string::npos);
}

TEST(BlackList2, FilePasswordIsASetting)
{
    TempDir dir;
    ClsBlackList list;
    add(list, "a.com b.com");
    XString password = x("correct horse");
    list.put_FilePassword(password);
    ASSERT_TRUE(save(list, dir.file("list.bin")));

    // No password is set here, so Load uses the default and refuses the file written under another
    // one; keyed then shows that the file itself is good.
    ClsBlackList byDefault;
    EXPECT_FALSE(load(byDefault, dir.file("list.bin")));
    ClsBlackList keyed;
    keyed.put_FilePassword(password);
    ASSERT_TRUE(load(keyed, dir.file("list.bin"))) << logOf(keyed);
    EXPECT_EQ(names(keyed), names(list));

    // The default is the password existing files were written with.
    varnock_test::writeFileBytes(
        dir.file("old.bin"), sealed(record("a.com") + u32le(BlackList2::kEndMark), "59386617250"));
    // The file was sealed with a password written out in the test and not with
    // kDefaultFilePassword, so changing that constant would fail here.
    ASSERT_TRUE(load(byDefault, dir.file("old.bin"))) << logOf(byDefault);
    EXPECT_EQ(names(byDefault), std::vector<std::string>{"a.com"});

    XString none;
    list.put_FilePassword(none);
    EXPECT_FALSE(save(list, dir.file("none.bin")));
}

TEST(BlackList2, ConvertWritesTheUnionOnce)
{
    TempDir dir;
    ClsBlackList list;
    add(list, "a.com");
    varnock_test::writeFileBytes(dir.file("list.txt"),
                                 "b.com\r\nA.COM\tnew.org\n\nb.com x.y http://www.c.net/p\r\n");
    // The text repeats b.com, has a.com in capitals, which the list already holds, and has x.y,
    // which is not a domain. That leaves a.com, b.com, new.org and c.net, the last taken from a
    // URL.
    XString text = x(dir.file("list.txt")), out = x(dir.file("out.bin"));
    ASSERT_TRUE(list.ImportTextFileX(text, out)) << logOf(list);
    EXPECT_EQ(list.get_Count(), 1) << "the list itself is unchanged";

    ClsBlackList converted;
    ASSERT_TRUE(load(converted, dir.file("out.bin"))) << logOf(converted);
    std::vector<std::string> got = names(converted);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"a.com", "b.com", "c.net", "new.org"}));

    XString missing = x(dir.file("missing.txt"));
    EXPECT_FALSE(list.ImportTextFileX(missing, out));
    XString unwritable = x(dir.file("no/such/dir/out.bin"));
    EXPECT_FALSE(list.ImportTextFileX(text, unwritable));
}

TEST(BlackList2, ExportWritesOneNamePerCrlfLine)
{
    TempDir dir;
    ClsBlackList list;
    add(list, "a.com b.com c.org");
    XString path = x(dir.file("out.txt"));
    ASSERT_TRUE(list.ExportTextFileX(path)) << logOf(list);
    // Built from the list itself, so the file must follow index order, and the last line needs its
    // CRLF too.
    std::string expected;
    for (const std::string& n : names(list))
        expected += n + "\r\n";
    EXPECT_EQ(varnock_test::readFileBytes(dir.file("out.txt")), expected);

    XString bad = x(dir.file("no/such/dir/out.txt"));
    EXPECT_FALSE(list.ExportTextFileX(bad));
}

TEST(BlackList2, LinkDomainsOfATextOnceEach)
{
    ClsBlackList list;
    XString text =
        x("<p>See http://news.example.net/a and <a href=\"http://www.shop.example.com/x\">x</a>"
          " or <a href=\"mailto:joe@mail.example.org\">m</a>, <a href=\"http://&#101;vil.com\">"
          " plain example.info and http://intranet/</p>");
    ClsStringArray out;
    out.Append("example.com");
    ASSERT_TRUE(list.ExtractDomainsX(text, out));
    EXPECT_TRUE(out.get_Unique());
    // evil.com is found only once the character reference in its link is decoded to e. It comes
    // before example.org, though the mailto link stands earlier in the text, so web links are
    // listed before mail addresses. example.info stands outside a link and intranet is no domain,
    // so both are missing.
    EXPECT_EQ(strings(out),
              (std::vector<std::string>{"example.com", "example.net", "evil.com", "example.org"}));

    // The engine also leaves out what the array holds in another form.
    OwnedPtrArray<StringBuffer> held;
    // Held in capitals with www, this must still count as example.net. The text then adds
    // example.com, evil.com and example.org, which makes 4, with example.com first after the held
    // entry.
    held.append(std::make_unique<StringBuffer>("WWW.EXAMPLE.NET"));
    ASSERT_TRUE(list.getBlackList2().extractLinkDomains(text.getUtf8Sb(), held.fillTarget()));
    ASSERT_EQ(held.getSize(), 4);
    EXPECT_STREQ(held.elementAt(1)->getString(), "example.com");
}

TEST(BlackList2, ContainsBlackListedDomainOfLinksOnly)
{
    // The two flags ban whole top-level domains without a list entry, and each works only for its
    // own: the .biz link passes when only banInfo is set. Web and mailto links count, but a name
    // in plain text does not, whether listed or banned.
    const struct {
        const char* text;
        bool banInfo;
        bool banBiz;
        bool found;
    } cases[] = {
        {"<a href=\"http://spam.example.info/\">", true, false, true},
        {"<a href=\"http://spam.example.info/\">", false, false, false},
        {"visit example.info today", true, false, false},
        {"go to HTTP://WWW.SHOP.BIZ/", false, true, true},
        {"go to http://www.shop.biz/", true, false, false},
        {"<a href=\"http://mail.listed.de/\">", false, false, true},
        {"listed.de written without a link", false, false, false},
        {"mailto:joe@listed.de", false, false, true},
        {"", true, true, false},
    };
    for (const auto& c : cases) {
        ClsBlackList list;
        add(list, "listed.de");
        list.put_BanDotInfo(c.banInfo);
        list.put_BanDotBiz(c.banBiz);
        EXPECT_EQ(list.get_BanDotInfo(), c.banInfo);
        XString text = x(c.text);
        EXPECT_EQ(list.ContainsBlackListedDomainX(text), c.found) << c.text;
    }
}

TEST(BlackList2, EmailBodiesSenderAndReplyTo)
{
    ClsBlackList list;
    add(list, "listed.org");
    // An empty from or replyTo means the field is not set. domains gives the expected order, links
    // of the body first and then the addresses. In the third row clean.com is in both body and
    // sender but appears once.
    const struct {
        const char* html;
        const char* from;
        const char* replyTo;
        bool found;
        std::vector<std::string> domains;
    } cases[] = {
        {"<a href=\"http://www.listed.org/\">x</a>", "", "", true, {"listed.org"}},
        {"<a href=\"http://clean.com/\">x</a>",
         "joe@mail.listed.org",
         "",
         true,
         {"clean.com", "listed.org"}},
        {"<a href=\"http://clean.com/\">x</a>",
         "joe@clean.com",
         "back@listed.org",
         true,
         {"clean.com", "listed.org"}},
        {"<a href=\"http://clean.com/\">x</a>",
         "joe@other.net",
         "",
         false,
         {"clean.com", "other.net"}},
    };
    for (const auto& c : cases) {
        std::unique_ptr<Email2> engine = emailWithHtml(c.html);
        if (*c.from) engine->setFromAddress(c.from);
        if (*c.replyTo) engine->setReplyTo(c.replyTo);
        ClsEmail email(std::move(engine));
        EXPECT_EQ(list.ContainsBlackListedDomain(email), c.found) << c.html << c.from;
        ClsStringArray domains;
        ASSERT_TRUE(list.ExtractDomains(email, domains));
        EXPECT_EQ(strings(domains), c.domains) << c.html << c.from;
    }
}

TEST(BlackList2, DomainToIpAddressWithoutTheNetwork)
{
    ClsBlackList list;
    // Names are trimmed and compared without regard to case, and a dotted IPv4 address comes back
    // as itself, while the IPv6 loopback ::1 is refused.
    const struct {
        const char* domain;
        bool ok;
        const char* address;
    } cases[] = {
        {"localhost", true, "127.0.0.1"},
        {" LocalHost ", true, "127.0.0.1"},
        {"127.0.0.5", true, "127.0.0.5"},
        {"::1", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        // out starts with old text, so the empty result of a failed lookup shows that the call
        // clears it.
        XString domain = x(c.domain), out = x("old");
        EXPECT_EQ(list.GetIpAddressX(domain, out), c.ok) << c.domain;
        EXPECT_STREQ(out.getUtf8(), c.address) << c.domain;
    }
}

TEST(BlackList2, ExtractIpAddressesResolvesAtMostTheLimit)
{
    ClsEmail email(
        emailWithHtml("<a href=\"http://127.0.0.1/\">a</a> <a href=\"http://127.0.0.2/\">b</a>"
                      " <a href=\"http://127.0.0.3:8080/\">c</a>"));
    ClsBlackList list;
    EXPECT_EQ(list.get_MaxResolveNames(), BlackList2::kDefaultMaxResolveNames);
    EXPECT_EQ(list.get_ResolveTimeoutMs(), BlackList2::kDefaultResolveTimeoutMs);
    ClsStringArray all;
    ASSERT_TRUE(list.ExtractIpAddresses(email, all));
    EXPECT_EQ(strings(all), (std::vector<std::string>{"127.0.0.1", "127.0.0.2", "127.0.0.3"}));

    // A limit of 2 takes the first two in order. Leaving one out is no failure: the call returns
    // true and notes it in the log.
    list.put_MaxResolveNames(2);
    list.put_ResolveTimeoutMs(1000);
    EXPECT_EQ(list.get_ResolveTimeoutMs(), 1000);
    ClsStringArray limited;
    ASSERT_TRUE(list.ExtractIpAddresses(email, limited));
    EXPECT_EQ(strings(limited), (std::vector<std::string>{"127.0.0.1", "127.0.0.2"}));
    EXPECT_NE(logOf(list).find("domainsNotResolved"), std::string::npos) << logOf(list);

    // A negative limit is stored as 0, and 0 means that nothing is resolved, not that there is no
    // limit.
    list.put_MaxResolveNames(-3);
    EXPECT_EQ(list.get_MaxResolveNames(), 0);
    ClsStringArray none;
    ASSERT_TRUE(list.ExtractIpAddresses(email, none));
    EXPECT_EQ(none.get_Count(), 0);
}
