// The Zip facades: handles hold ids and a registry reference, so an entry handle outlives its Zip
// object and a deleted entry stays a valid empty object, while the entries of a closed or reopened
// archive leave the registry; a handle that does not resolve fails
// silently with each member's failure value; a resolved call that fails returns its failure value
// with the reason in the archive's log, which the call cleared first.

#include "support/BufferText.h"
#include "support/HexText.h"
#include "support/TestEnv.h"
#include "support/ZipTestWriter.h"

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/MemoryData.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/platform/CodePages.h>
#include <varnock/zip/ClsZip2.h>
#include <varnock/zip/ClsZipEntry2.h>
#include <varnock/zip/ZipDn.h>
#include <varnock/zip/ZipEntryDn.h>
#include <varnock/zip/ZipSystem.h>
#include <varnock/zip/ZipWalk.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace varnock;
using namespace varnock_test;

namespace {

// Returns a copy, so a test can keep the text while the XString goes on to be overwritten by a
// later getter.
std::string text(XString& x)
{
    return x.getUtf8();
}

// Reading the log through the facade leaves it as it was:
// ReopeningKeepsTheRegistryFlatAndOldHandlesFailSilently reads it twice, with only stale-handle
// calls between, and expects equal text.
std::string logOf(ZipDn& zip)
{
    XString out;
    zip.GetLogText(out, false);
    return out.getUtf8();
}

// Puts a data entry into the archive's list, as the adding members do, and returns a handle.
std::unique_ptr<ZipEntryDn> addDataEntry(ZipDn& zip, const std::string& name,
                                         const std::string& bytes)
{
    auto entry = ClsZipEntry2::newDataEntry(
        zip.getZip(), name.c_str(), reinterpret_cast<const u8*>(bytes.data()), u32(bytes.size()));
    // The id has to be read before the entry is moved into the archive's list, as the local
    // pointer is null after the move.
    const u32 id = entry->getEntryId();
    // EXPECT and not ASSERT, because a fatal gtest assertion can only be used in a function that
    // returns void.
    EXPECT_NE(zip.getZip()->addEntry(std::move(entry), *zip.getZip()->getLog()), nullptr);
    // The handle is built from the registry and the id, not from the entry pointer, so it goes
    // through the same lookup as any other handle.
    return std::make_unique<ZipEntryDn>(zip.getSystem(), id, 0);
}

// Opens the archive's bytes through the facade.
void openBytes(ZipDn& zip, const std::string& archive)
{
    // A failure here returns from this helper only. The calling test goes on, and its own checks
    // then run against an archive that did not open.
    ASSERT_TRUE(
        zip.OpenFromMemory(reinterpret_cast<const u8*>(archive.data()), u32(archive.size())))
        << logOf(zip);
}

// The tests count on this exact list: three members in this order, the first deflated and inside a
// directory, the other two stored with one byte each. The archive holds "dir/notes.txt", while the
// facades show and look up the name as "dir\notes.txt".
std::string threeMembers()
{
    ZipTestArchive archive;
    archive.members.push_back(deflatedMember("dir/notes.txt", "the content"));
    archive.members.push_back(storedMember("second.txt", "2"));
    archive.members.push_back(storedMember("third.txt", "3"));
    return buildZip(archive);
}

// The local name starts empty and a handle that does not resolve leaves its output alone, so such
// a handle gives "" here, the same as a cleared entry does.
std::string nameOf(ZipEntryDn& entry)
{
    XString name;
    entry.get_FileName(name);
    return name.getUtf8();
}

TEST(ZipDn, AnEntryHandleOutlivesItsZipObject)
{
    auto zip = std::unique_ptr<ZipDn>(ZipDn::CreateZipDn());
    ASSERT_TRUE(zip);
    // This raw pointer is used after the Zip object is gone. It stays valid only because at least
    // one entry handle holds a reference to the registry at every later use.
    ZipSystem* system = zip->getSystem();
    openBytes(*zip, threeMembers());
    XString wanted = xstr("dir\\notes.txt");
    std::unique_ptr<ZipEntryDn> entry(zip->GetEntryByName(wanted));
    ASSERT_TRUE(entry);
    // One reference belongs to the Zip object and one to the entry handle.
    EXPECT_EQ(system->getRefCount(), 2);

    zip.reset();
    EXPECT_EQ(system->getRefCount(), 1);
    EXPECT_EQ(nameOf(*entry), "dir\\notes.txt");
    DataBuffer content;
    // The content is inflated only now, after the Zip object was destroyed, so the entry must
    // still reach the archive's bytes without it.
    EXPECT_TRUE(entry->Inflate(content));
    EXPECT_EQ(bytesOf(content), "the content");
    EXPECT_EQ(entry->get_UncompressedLength(), 11u);
    EXPECT_EQ(entry->get_EntryType(), int(ClsZipEntry2::kMapped));

    // A second handle of the same entry keeps the registry as long as it lives.
    auto again = std::make_unique<ZipEntryDn>(system, entry->get_EntryID(), 7);
    // The second handle was made before this one is released, so the count goes from 2 to 1 and
    // does not touch 0. Released first, the last reference would go and the registry with it.
    entry.reset();
    EXPECT_EQ(system->getRefCount(), 1);
    XString back = xstr("new\\name.txt");
    EXPECT_TRUE(again->put_FileName(back));
    EXPECT_EQ(nameOf(*again), "new\\name.txt");
    StringBuffer utf8;
    again->getEntry()->getFileNameUtf8(utf8);
    // The name is set and read back with a backslash through the handle, but the entry itself
    // gives it with a forward slash.
    EXPECT_STREQ(utf8.getString(), "new/name.txt");
}

TEST(ZipDn, EntriesIterateInArchiveOrderAndDeletedOnesStayValid)
{
    ZipDn zip;
    openBytes(zip, threeMembers());
    std::vector<std::string> names;
    std::unique_ptr<ZipEntryDn> first(zip.FirstEntry()), second;
    // NextEntry runs on the old handle before reset frees it, so the walk steps from a live handle
    // each time and ends when NextEntry returns null.
    for (std::unique_ptr<ZipEntryDn> e(zip.FirstEntry()); e; e.reset(e->NextEntry())) {
        names.push_back(nameOf(*e));
        // The loop's own handle is freed at the next step, so the second entry gets a separate
        // handle made from its id.
        if (names.size() == 2)
            second = std::make_unique<ZipEntryDn>(zip.getSystem(), e->get_EntryID(), 1);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"dir\\notes.txt", "second.txt", "third.txt"}));

    // A deleted entry stays a valid (cleared) object for its handle, but is no longer in the
    // list: the archive does not find it, and there is no entry after it.
    ASSERT_TRUE(zip.DeleteEntry(second.get()));
    EXPECT_EQ(zip.get_NumEntries(), 2);
    XString name = xstr("second.txt");
    EXPECT_EQ(std::unique_ptr<ZipEntryDn>(zip.GetEntryByName(name)), nullptr);
    // The id still resolves although the list no longer holds the entry. That is the difference
    // from the handles after CloseZip below, where getEntry returns null.
    ASSERT_NE(second->getEntry(), nullptr);
    EXPECT_EQ(second->get_EntryType(), int(ClsZipEntry2::kEmpty));
    DataBuffer content = bufferOf("kept");
    EXPECT_FALSE(second->Inflate(content));
    EXPECT_EQ(std::unique_ptr<ZipEntryDn>(second->NextEntry()), nullptr);
    // The handle made before the deletion now steps straight from the first member to the third,
    // so NextEntry follows the list as it is at the time of the call.
    std::unique_ptr<ZipEntryDn> next(first->NextEntry());
    ASSERT_TRUE(next);
    EXPECT_EQ(nameOf(*next), "third.txt");
    EXPECT_EQ(std::unique_ptr<ZipEntryDn>(next->NextEntry()), nullptr);

    // Closing drops the listed entries from the registry: their handles resolve to nothing and
    // fail silently; the deleted one stays.
    EXPECT_TRUE(zip.CloseZip());
    EXPECT_EQ(first->getEntry(), nullptr);
    EXPECT_EQ(first->get_EntryType(), -1);
    EXPECT_EQ(nameOf(*first), "");
    EXPECT_EQ(std::unique_ptr<ZipEntryDn>(first->NextEntry()), nullptr);
    // Three entries were registered: closing dropped the two still listed, and the one deleted
    // earlier remains.
    EXPECT_EQ(zip.getSystem()->getNumEntries(), 1);
    EXPECT_FALSE(zip.DeleteEntry(nullptr));
}

TEST(ZipDn, ReopeningKeepsTheRegistryFlatAndOldHandlesFailSilently)
{
    ZipDn zip;
    openBytes(zip, threeMembers());
    std::unique_ptr<ZipEntryDn> stale(zip.FirstEntry());
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        openBytes(zip, threeMembers());
        EXPECT_EQ(zip.get_NumEntries(), 3);
        // Five openings of three members each would leave 15 entries in the registry if reopening
        // did not drop the former ones. The count has to stay 3 in each round.
        EXPECT_EQ(zip.getSystem()->getNumEntries(), 3);
    }
    // The handle of the first opening names an entry that is gone: every member gives its
    // failure value and the log keeps the last call's content.
    XString wanted = xstr("nothing-of-that-name");
    // This lookup fails on purpose to put known text into the log. The calls on the stale handle
    // must neither clear it nor add to it.
    EXPECT_EQ(std::unique_ptr<ZipEntryDn>(zip.GetEntryByName(wanted)), nullptr);
    const std::string logBefore = logOf(zip);
    EXPECT_EQ(stale->getEntry(), nullptr);
    EXPECT_EQ(stale->get_EntryType(), -1);
    EXPECT_EQ(stale->get_EntryID(), 0u);
    DataBuffer content;
    EXPECT_FALSE(stale->Inflate(content));
    EXPECT_EQ(std::unique_ptr<ZipEntryDn>(stale->NextEntry()), nullptr);
    EXPECT_EQ(logOf(zip), logBefore);
    // get_EntryID gives 0 for this handle, so the id to look up comes from getEntryId instead.
    EXPECT_EQ(std::unique_ptr<ZipEntryDn>(zip.GetEntryByID(stale->getEntryId())), nullptr);

    // Handles of the present opening walk the list, from any handle, whatever its list hint.
    XString second = xstr("second.txt");
    std::unique_ptr<ZipEntryDn> byName(zip.GetEntryByName(second));
    ASSERT_TRUE(byName);
    std::unique_ptr<ZipEntryDn> next(byName->NextEntry());
    ASSERT_TRUE(next);
    EXPECT_EQ(nameOf(*next), "third.txt");
    // The hint 99 fits no list position here, yet the next entry is still "third.txt": the step
    // depends on the entry the id names, not on the hint.
    ZipEntryDn wrongHint(zip.getSystem(), byName->get_EntryID(), 99);
    next.reset(wrongHint.NextEntry());
    ASSERT_TRUE(next);
    EXPECT_EQ(nameOf(*next), "third.txt");
    // Indexes start at 0, so 2 is the last of the three members.
    std::unique_ptr<ZipEntryDn> last(zip.GetEntryByIndex(2));
    ASSERT_TRUE(last);
    EXPECT_EQ(nameOf(*last), "third.txt");
    EXPECT_EQ(std::unique_ptr<ZipEntryDn>(last->NextEntry()), nullptr);
    std::unique_ptr<ZipEntryDn> byId(zip.GetEntryByID(byName->get_EntryID()));
    ASSERT_TRUE(byId);
    next.reset(byId->NextEntry());
    ASSERT_TRUE(next);
    EXPECT_EQ(nameOf(*next), "third.txt");
    // Deleted, the entry stays in the registry but is no longer found by its id.
    ASSERT_TRUE(zip.DeleteEntry(byId.get()));
    // byName and byId are two handles of one entry, so a deletion through one shows through the
    // other.
    EXPECT_EQ(std::unique_ptr<ZipEntryDn>(zip.GetEntryByID(byName->get_EntryID())), nullptr);

    // A failed open leaves nothing behind either; the deleted entry stays, cleared, for its
    // handles.
    EXPECT_FALSE(zip.OpenFromMemory(reinterpret_cast<const u8*>("not a zip at all"), 16));
    // The failed open dropped the two entries that were still listed, which leaves only the
    // deleted one.
    EXPECT_EQ(zip.getSystem()->getNumEntries(), 1);
    EXPECT_EQ(byId->get_EntryType(), int(ClsZipEntry2::kEmpty));
}

TEST(ZipDn, AFailedArchiveCallReturnsItsFailureValueWithTheReason)
{
    ZipDn zip;
    openBytes(zip, threeMembers());
    // With three members the valid indexes are 0 to 2, so 3 is the first bad one, and the log
    // states the limit as max_index: 2.
    EXPECT_EQ(std::unique_ptr<ZipEntryDn>(zip.GetEntryByIndex(3)), nullptr);
    const std::string log = logOf(zip);
    EXPECT_NE(log.find("Bad index"), std::string::npos) << log;
    EXPECT_NE(log.find("max_index: 2"), std::string::npos) << log;
    XString missing = xstr("nowhere.txt");
    EXPECT_EQ(std::unique_ptr<ZipEntryDn>(zip.GetEntryByName(missing)), nullptr);
    EXPECT_NE(logOf(zip).find("File not found in zip archive"), std::string::npos);
    EXPECT_FALSE(zip.OpenFromMemory(nullptr, 0));
    EXPECT_NE(logOf(zip).find("Data length must be > 0"), std::string::npos);
    XString badPath = xstr("/nonexistent/dir/x.zip");
    EXPECT_FALSE(zip.OpenZip(badPath));
    EXPECT_NE(logOf(zip).find("Failed to open Zip file."), std::string::npos) << logOf(zip);
    // The failed opens did not keep the earlier content: the three members opened at the start are
    // gone.
    EXPECT_EQ(zip.get_NumEntries(), 0);
}

TEST(ZipDn, AClearedEntryStaysAValidEmptyObject)
{
    ZipDn zip;
    auto entry = addDataEntry(zip, "a.txt", "abc");
    // Clearing works on the entry directly and leaves it registered, so the handle still resolves,
    // but to an entry without type, name, data or owner.
    entry->getEntry()->clear();
    EXPECT_NE(entry->getEntry(), nullptr);
    EXPECT_EQ(entry->get_EntryType(), int(ClsZipEntry2::kEmpty));
    // The text is there to be overwritten. A cleared entry resolves, so the getter sets an empty
    // name, whereas an unresolved handle would leave "left over" in place.
    XString name = xstr("left over");
    entry->get_FileName(name);
    EXPECT_EQ(text(name), "");
    DataBuffer out;
    EXPECT_FALSE(entry->Inflate(out));
    // Without an owner there is no log to render.
    XString log = xstr("left over");
    entry->GetLogText(log, true);
    EXPECT_EQ(text(log), "");
}

TEST(ZipDn, HandlesThatDoNotResolveFailSilently)
{
    ZipDn zip;
    XString comment = xstr("kept");
    zip.put_Comment(comment);
    // The log gets a line first, so that both a call that clears it and a call that adds to it
    // would change the text compared at the end.
    zip.getZip()->getLog()->logError("an earlier call failed");
    const std::string before = logOf(zip);

    // Two ways not to resolve: an id that this fresh registry does not hold, and a handle that has
    // no registry to ask.
    ZipEntryDn unknown(zip.getSystem(), 0xFFFFFFF0u, 3);
    ZipEntryDn noRegistry(nullptr, 1, 0);
    for (ZipEntryDn* h : {&unknown, &noRegistry}) {
        EXPECT_EQ(h->getEntry(), nullptr);
        // Outputs start with a known text because silent failure includes leaving them untouched.
        // An empty start could not tell an untouched output from a cleared one.
        XString out = xstr("unchanged");
        h->get_FileName(out);
        h->get_Comment(out);
        h->GetLogXml(out, false);
        EXPECT_EQ(text(out), "unchanged");
        EXPECT_FALSE(h->CopyToBase64(out));
        EXPECT_EQ(text(out), "unchanged");
        DataBuffer data = bufferOf("unchanged");
        EXPECT_FALSE(h->Inflate(data));
        EXPECT_FALSE(h->Copy(data));
        EXPECT_FALSE(h->AppendData(data));
        EXPECT_EQ(bytesOf(data), "unchanged");
        EXPECT_EQ(h->get_EntryType(), -1);
        EXPECT_EQ(h->get_EntryID(), 0u);
        EXPECT_EQ(h->get_UncompressedLength(), 0u);
        EXPECT_FALSE(h->get_IsDirectory());
        XString name = xstr("n");
        EXPECT_FALSE(h->put_FileName(name));
    }
    EXPECT_EQ(logOf(zip), before);
}

TEST(ZipDn, ArchivePropertiesForwardToTheArchiveObject)
{
    ZipDn zip;
    // The archive object behind the facade. Values are set through the facade and read here or the
    // other way round the facade, to show both work on one state.
    ClsZip2& engine = *zip.getZip();
    EXPECT_EQ(zip.get_OemCodePage(), oemCodePage());
    zip.put_OemCodePage(850);
    EXPECT_EQ(engine.get_OemCodePage(), 850);
    // Encryption 4 is WinZip AES, as in the settings table of the entry writer tests, here with a
    // 256-bit key.
    zip.put_Encryption(4);
    zip.put_EncryptKeyLength(256);
    zip.put_PasswordProtect(true);
    zip.put_DiscardPaths(true);
    EXPECT_EQ(zip.get_Encryption(), 4);
    EXPECT_EQ(engine.get_EncryptKeyLength(), 256);
    EXPECT_TRUE(zip.get_PasswordProtect());
    EXPECT_TRUE(engine.get_DiscardPaths());
    XString comment = xstr("caf\xc3\xa9"), out;
    zip.put_Comment(comment);
    zip.get_Comment(out);
    EXPECT_EQ(text(out), "caf\xc3\xa9");
    // Leaving the archive encryption empties the comment, as the archive object says.
    zip.put_Encryption(0);
    // out still holds the comment read earlier, so the empty result also shows that the getter
    // replaces what was there.
    zip.get_Comment(out);
    EXPECT_EQ(text(out), "");
    zip.get_Version(out);
    EXPECT_EQ(text(out), "1.0.0");
    XString proxy = xstr("  proxy:8080 "), fileName = xstr("/tmp/out.zip");
    zip.put_Proxy(proxy);
    zip.get_Proxy(out);
    // The blanks on both sides are trimmed when the proxy is set or read.
    EXPECT_EQ(text(out), "proxy:8080");
    zip.put_FileName(fileName);
    zip.get_FileName(out);
    EXPECT_EQ(text(out), "/tmp/out.zip");
    openBytes(zip, threeMembers());
    EXPECT_EQ(zip.get_NumEntries(), 3);
    EXPECT_EQ(zip.get_FileCount(), 3);
    EXPECT_TRUE(zip.GetDirectoryAsXML(out));
    EXPECT_NE(text(out).find("<file>second.txt</file>"), std::string::npos) << text(out);
    XString password = xstr("secret");
    zip.SetPassword(password);
    EXPECT_STREQ(engine.getOutputCryptParams().password.getString(), "secret");
}

TEST(ZipDn, AFailedEntryCallReportsInTheArchiveLogItCleared)
{
    ZipDn zip;
    // A deflated member whose stated CRC does not match its content.
    ZipTestMember member = deflatedMember("broken.txt", "some bytes");
    // Flipping the lowest bit makes the stated CRC wrong while the deflated bytes stay intact, so
    // decoding fails on the check of the result and not on the stream.
    member.crc ^= 0x1u;
    ZipTestArchive archive;
    archive.members.push_back(member);
    openBytes(zip, buildZip(archive));
    std::unique_ptr<ZipEntryDn> entry(zip.FirstEntry());
    ASSERT_TRUE(entry);
    // A marker line: Inflate must clear it before it reports its own reason, so finding it
    // afterwards would mean the log was not reset.
    zip.getZip()->getLog()->logError("from an earlier call");

    DataBuffer out;
    EXPECT_FALSE(entry->Inflate(out));
    std::string log = logOf(zip);
    EXPECT_EQ(log.find("from an earlier call"), std::string::npos) << log;
    EXPECT_NE(log.find("Invalid compressed data to inflate"), std::string::npos) << log;

    XString entryLog;
    entry->GetLogText(entryLog, false);
    // An entry has no log of its own here. Its GetLogText renders the same text as the archive's.
    EXPECT_EQ(text(entryLog), log);

    // The stored bytes themselves can still be had: Copy does not decode.
    DataBuffer copied;
    EXPECT_TRUE(entry->Copy(copied));
    EXPECT_EQ(bytesOf(copied), member.stored);
    XString hex;
    EXPECT_TRUE(entry->CopyToHex(hex));
    // Two hex digits for each stored byte, with no separators or line breaks.
    EXPECT_EQ(text(hex).size(), member.stored.size() * 2);
}

TEST(ZipDn, EntryDataMembersChangeTheEntry)
{
    ZipDn zip;
    auto entry = addDataEntry(zip, "t.txt", "a\nb");
    StringBuffer s;
    // The flag asks for CRLF line ends, so the three bytes "a\nb" come out as four.
    // InflateToStringAnsi2 below has no such flag and returns the line feeds as they are.
    EXPECT_TRUE(entry->InflateToStringAnsi(true, s));
    EXPECT_STREQ(s.getString(), "a\r\nb");
    DataBuffer more = bufferOf("\nc");
    EXPECT_TRUE(entry->AppendData(more));
    s.clear();
    EXPECT_TRUE(entry->InflateToStringAnsi2(s));
    EXPECT_STREQ(s.getString(), "a\nb\nc");
    // Three ISO-8859-1 bytes, e9 74 e9. Decoded with that charset, each e9 becomes the two UTF-8
    // bytes c3 a9, so the text read below is five bytes long.
    DataBuffer replacement = bufferOf("\xe9t\xe9");
    EXPECT_TRUE(entry->ReplaceData(replacement));
    XString unicode, charset = xstr("iso-8859-1");
    EXPECT_TRUE(entry->InflateToUnicode(unicode, charset));
    EXPECT_EQ(text(unicode), "\xc3\xa9t\xc3\xa9");
    entry->put_CompressionLevel(9);
    EXPECT_EQ(entry->get_CompressionLevel(), 9);
    entry->put_CompressionMethod(0);
    EXPECT_EQ(entry->get_CompressionMethod(), 0);
    XString b64;
    EXPECT_TRUE(entry->CopyToBase64(b64));
    // Base64 of the replaced bytes e9 74 e9: three bytes give exactly four digits and no padding.
    EXPECT_EQ(text(b64), "6XTp");
}

TEST(ZipDn, WritingReplacesTheOutputAndReopensTheArchive)
{
    TempDir dir;
    ZipDn zip;
    openBytes(zip, threeMembers());
    std::unique_ptr<ZipEntryDn> before(zip.FirstEntry());

    // The buffer starts with other bytes to show that the write replaces them. The result is then
    // opened in a second Zip object, which leaves the entries of the first alone.
    DataBuffer memory = bufferOf("old bytes that must go");
    ASSERT_TRUE(zip.WriteToMemory(memory)) << logOf(zip);
    ZipDn copy;
    openBytes(copy, bytesOf(memory));
    EXPECT_EQ(copy.get_NumEntries(), 3);
    // Writing to memory leaves the archive as it was.
    EXPECT_EQ(before->get_EntryType(), int(ClsZipEntry2::kMapped));

    XString path = xstr(dir.file("out.zip"));
    // WriteZip takes no path, so the file name must be set before the call.
    zip.put_FileName(path);
    ASSERT_TRUE(zip.WriteZip(nullptr)) << logOf(zip);
    // The file write reopens the archive from the new file: old handles no longer resolve.
    EXPECT_EQ(before->get_EntryType(), -1);
    std::unique_ptr<ZipEntryDn> after(zip.FirstEntry());
    ASSERT_TRUE(after);
    DataBuffer content;
    EXPECT_TRUE(after->Inflate(content));
    EXPECT_EQ(bytesOf(content), "the content");
    ASSERT_TRUE(zip.WriteZipAndClose(nullptr)) << logOf(zip);
    EXPECT_EQ(zip.get_NumEntries(), 0);
    EXPECT_EQ(after->get_EntryType(), -1);
    // Nothing was deleted in this test, so closing leaves the registry empty, unlike the tests
    // where a deleted entry remains.
    EXPECT_EQ(zip.getSystem()->getNumEntries(), 0);
}

TEST(ZipDn, ExtractionThroughTheFacades)
{
    TempDir dir;
    ZipDn zip;
    openBytes(zip, threeMembers());
    XString target = xstr(dir.file("all"));
    // The result is the number of files extracted, one for each of the three members.
    EXPECT_EQ(zip.Unzip(target, nullptr), 3) << logOf(zip);
    EXPECT_EQ(readFileBytes(dir.file("all/dir/notes.txt")), "the content");

    std::unique_ptr<ZipEntryDn> entry(zip.FirstEntry());
    XString one = xstr(dir.file("one")), flat = xstr(dir.file("flat"));
    EXPECT_TRUE(entry->Extract(one)) << logOf(zip);
    EXPECT_EQ(readFileBytes(dir.file("one/dir/notes.txt")), "the content");
    // Extract rebuilds the member's directory below the target, while ExtractInto drops it:
    // "dir/notes.txt" lands as "flat/notes.txt".
    EXPECT_TRUE(entry->ExtractInto(flat)) << logOf(zip);
    EXPECT_EQ(readFileBytes(dir.file("flat/notes.txt")), "the content");

    // A name that would leave the target fails the unzip (-1) with the reason in the log.
    ZipTestArchive hostile;
    // Joined to the target "hostile", this name would resolve to "escaped.txt" one level up, which
    // is the path checked at the end.
    hostile.members.push_back(storedMember("../escaped.txt", "x"));
    ZipDn bad;
    openBytes(bad, buildZip(hostile));
    XString into = xstr(dir.file("hostile"));
    EXPECT_EQ(bad.Unzip(into, nullptr), -1);
    EXPECT_NE(logOf(bad).find("Not all files extracted successfully."), std::string::npos)
        << logOf(bad);
    EXPECT_FALSE(std::filesystem::exists(dir.file("escaped.txt")));
}

TEST(ZipDn, AddedEntriesComeBackAsHandles)
{
    ZipDn zip;
    XString name = xstr("a.txt"), unicodeName = xstr("u.txt"), ansiName = xstr("w.txt"),
            text = xstr("caf\xc3\xa9"), empty;
    DataBuffer bytes = bufferOf("plain bytes");
    // Takes ownership of the returned handle, so each call below frees its own. A null handle
    // fails the expectation without being used, as && stops before Inflate.
    const auto contentOf = [](ZipEntryDn* e) {
        std::unique_ptr<ZipEntryDn> owned(e);
        DataBuffer out;
        EXPECT_TRUE(owned && owned->Inflate(out));
        return bytesOf(out);
    };
    // Several calls below reuse the name "a.txt". The content still differs each time, so the
    // handle returned names the entry just added and not the first of that name.
    EXPECT_EQ(contentOf(zip.AppendData(name, bytes)), "plain bytes");
    EXPECT_EQ(contentOf(zip.AppendDataBytes(name, bytes.getData2(), 5)), "plain");
    // The text is stored as UTF-16 little-endian without a byte order mark: four characters, eight
    // bytes. The length is given because the zero bytes would end a plain C string.
    EXPECT_EQ(contentOf(zip.AppendUnicode(unicodeName, text)), std::string("c\0a\0f\0\xe9\0", 8));
    EXPECT_EQ(contentOf(zip.AppendAnsi(ansiName, text)), "caf\xe9");
    // The bare deflate stream of a member, without its zip headers. The entry takes it as already
    // compressed, and Inflate gives the original text back.
    const std::string deflated = deflatedMember("x", "deflated content").stored;
    EXPECT_EQ(contentOf(zip.AppendCompressed(name, bufferOf(deflated))), "deflated content");
    XString hex = xstr(hexDigits(deflated));
    EXPECT_EQ(contentOf(zip.AppendHexX(name, hex)), "deflated content");
    EXPECT_EQ(contentOf(zip.AppendNew(name)), "");

    // InsertNew puts its entry last, whatever the index.
    XString last = xstr("last.txt");
    std::unique_ptr<ZipEntryDn> inserted(zip.InsertNew(last, 0));
    ASSERT_TRUE(inserted);
    std::unique_ptr<ZipEntryDn> atEnd(zip.GetEntryByIndex(zip.get_NumEntries() - 1));
    ASSERT_TRUE(atEnd);
    // The two handles are different objects, so the entries are compared by id.
    EXPECT_EQ(atEnd->get_EntryID(), inserted->get_EntryID());

    // Neither refused call below may leave a partial entry behind, so the count has to be the same
    // after them.
    const int before = zip.get_NumEntries();
    EXPECT_EQ(std::unique_ptr<ZipEntryDn>(zip.AppendData(empty, bytes)), nullptr);
    EXPECT_NE(logOf(zip).find("No filename was provided"), std::string::npos) << logOf(zip);
    int count = 7;
    EXPECT_FALSE(zip.AppendMultiple(nullptr, false, nullptr, count));
    EXPECT_EQ(zip.get_NumEntries(), before);
}

} // namespace
