// The Email object's loading and saving: round trips through EML files, XML files, MIME text and
// Mime objects; loads that fail keep the e-mail and its replace patterns; what the saved files
// hold; the web-archive file made in the temporary directory.
#include "ClsEmailTestUtil.h"
#include "EmailTestUtil.h"

#include <varnock/mime/ClsMime.h>

#include <support/ClsMimeText.h>
#include <support/TestEnv.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sys/stat.h>

using namespace varnock;
using namespace varnock_test;
using namespace email_test;

namespace {

// Subject and plain text must be set, because build and the round-trip test use them without a
// null check. Later tests pick rows of the table by position: 0 for plain ASCII text, 1 for an
// HTML alternative, 6 for the attachment. A new row therefore belongs at the end.
struct Sample {
    const char* name;
    const char* subject;
    const char* plain;
    const char* html;       // null: no HTML alternative
    const char* attachment; // null: none
};

// Plain, alternatives, text in national charsets and in UTF-8, and an attachment with NUL bytes.
const Sample kSamples[] = {
    {"plain", "Plain note", "Hello,\r\nthis is plain text.\r\n", nullptr, nullptr},
    {"alternatives", "Both kinds", "Plain side\r\n", "<p>HTML <b>side</b></p>", nullptr},
    {"latin1", "Caf\xC3\xA9 cr\xC3\xA8me",
     "Gr\xC3\xBC\xC3\x9F"
     "e aus K\xC3\xB6ln\r\n",
     "<p>Gr\xC3\xBC\xC3\x9F"
     "e</p>",
     nullptr},
    {"japanese", "\xE4\xBC\x9A\xE8\xAD\xB0\xE3\x81\xAE\xE4\xBB\xB6",
     "\xE6\x98\x8E\xE6\x97\xA5\xE3\x81\xAE\xE4\xBC\x9A\xE8\xAD\xB0\xE3\x80\x82\r\n", nullptr,
     nullptr},
    {"cyrillic", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
     "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80\r\n",
     "<p>\xD0\xBC\xD0\xB8\xD1\x80</p>", nullptr},
    {"mixed scripts", "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1 \xE6\x97\xA5",
     "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1 and \xE6\x97\xA5\xE6\x9C\xAC\r\n", nullptr,
     nullptr},
    {"attachment", "With a file", "See the file.\r\n", "<p>See the file.</p>", "data.bin"},
};

// The length is passed explicitly because the first byte is NUL: built from the bare literal, the
// string would be empty and the attachment checks would compare nothing.
const std::string kAttachmentBytes("\x00\x01\x02PK\xFF\xFE\x00 binary\r\n", 16);

// An ASSERT macro returns from the function it stands in, so build has to return void. A failure
// here leaves build but not the test that called it: that test goes on with a half-filled e-mail
// and is still reported as failed.
void build(ClsEmail& e, const Sample& s)
{
    XString subject = x(s.subject), plain = x(s.plain);
    Email2* engine = e.getEmail2();
    XString from = x("Anna <anna@example.org>");
    e.put_FromX(from);
    ASSERT_TRUE(e.AddTo("Bob", "bob@example.net")) << logOf(e);
    e.put_BodyX(plain);
    e.put_SubjectX(subject);
    if (s.html) {
        XString html = x(s.html);
        ASSERT_TRUE(e.AddHtmlAltBodyX(html)) << logOf(e);
    }
    if (s.attachment) {
        StringBuffer type;
        ASSERT_TRUE(
            engine->addDataAttachment(s.attachment, nullptr, bytes(kAttachmentBytes), type));
    }
}

// The HTML without its META charset tag: the text is held in UTF-8 and the tag names the charset
// it is written in, which a new HTML alternative learns only when the e-mail is rendered.
std::string withoutMeta(std::string html)
{
    // Only the first tag goes, and text without one comes back unchanged. The erased length runs
    // from the tag's start through its closing bracket: in "<meta x><p>" the tag starts at 0 and
    // ends at 7, so 0 + 8 characters go and "<p>" remains.
    const size_t at = html.find("<meta ");
    if (at != std::string::npos) html.erase(at, html.find('>', at) + 1 - at);
    return html;
}

// What the tests compare after a round trip.
struct Facts {
    // The whole MIME text would show that something differs but not what. The single values beside
    // it let a failure name the subject, the type or a count, and they still apply on routes where
    // the MIME text may differ.
    std::string subject, from, to, type, plain, html, mime;
    int alternatives, attachments;
};

// Everything is copied into strings and numbers, so the result stays valid and unchanged when the
// e-mail is later saved, loaded or destroyed.
Facts factsOf(ClsEmail& e)
{
    Facts f;
    Email2& engine = *e.getEmail2();
    f.subject = headerOf(e, "Subject");
    StringBuffer sb;
    engine.getFromAddress(sb);
    f.from = str(sb);
    // One buffer serves both reads. Clearing it keeps the From address out of the To list even if
    // getToList appends to what it is given.
    sb.clear();
    engine.getToList(sb, true);
    f.to = str(sb);
    f.type = str(engine.contentType());
    f.plain = plainOf(e);
    // Only this copy of the HTML loses its tag. The MIME text taken below keeps it, so a changed
    // tag still shows up wherever the MIME texts are compared.
    f.html = withoutMeta(htmlOf(e));
    f.alternatives = e.get_NumAlternatives();
    f.attachments = engine.getNumAttachments();
    f.mime = mimeOf(e);
    return f;
}

// The XML form writes field names in lower case and addresses in angle brackets, so only the
// MIME routes promise the very same text.
void expectSame(const Facts& a, const Facts& b, bool sameMime)
{
    // EXPECT is used throughout instead of ASSERT, so one run reports each value that differs and
    // not just the first.
    EXPECT_EQ(a.subject, b.subject);
    EXPECT_EQ(a.from, b.from);
    EXPECT_EQ(a.to, b.to);
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.plain, b.plain);
    EXPECT_EQ(a.html, b.html);
    EXPECT_EQ(a.alternatives, b.alternatives);
    EXPECT_EQ(a.attachments, b.attachments);
    if (sameMime) {
        EXPECT_EQ(a.mime, b.mime);
    }
}

} // namespace

// Each sample takes each route twice: original to copy, then copy to again. With seven samples and
// five routes that makes 35 combinations, each starting from a newly built e-mail, so no route
// sees what another one left behind.
TEST(ClsEmailLoad, EveryWayOutComesBackTheSame)
{
    TempDir dir;
    using Trip = std::function<bool(ClsEmail & from, ClsEmail & to)>;
    // A route's flag tells whether its first trip must reproduce the MIME text exactly. It is
    // false for the two XML routes and for the Mime object, where the first trip is compared by
    // the single values alone.
    const struct {
        const char* name;
        bool sameMime;
        Trip trip;
    } trips[] = {
        {"SaveEml/LoadEml", true,
         [&](ClsEmail& from, ClsEmail& to) {
             XString path = x(dir.file("m.eml"));
             // The load runs only if the save succeeded. Otherwise a file of the same name left by
             // an earlier sample in this directory could be loaded and hide the failed save.
             return from.SaveEmlX(path) && to.LoadEmlX(path);
         }},
        {"SaveXml/LoadXml", false,
         [&](ClsEmail& from, ClsEmail& to) {
             XString path = x(dir.file("m.xml"));
             return from.SaveXmlX(path) && to.LoadXmlX(path);
         }},
        {"GetXml/SetFromXmlText", false,
         [&](ClsEmail& from, ClsEmail& to) {
             XString xml;
             return from.GetXmlX(xml) && to.LoadXmlStringX(xml);
         }},
        {"GetMime/SetFromMimeText", true,
         [&](ClsEmail& from, ClsEmail& to) {
             XString mime;
             return from.GetMimeX(mime) && to.SetFromMimeTextX(mime, true);
         }},
        {"GetMimeObject/SetFromMimeObject", false,
         [&](ClsEmail& from, ClsEmail& to) {
             // The returned object belongs to the caller, so the unique_ptr frees it when the
             // lambda ends, after the second e-mail has been filled from it. A null result makes
             // the trip fail.
             std::unique_ptr<ClsMime> m(from.GetMimeObject());
             return m && to.SetFromMimeObject(m.get());
         }},
    };
    for (const Sample& s : kSamples) {
        for (const auto& t : trips) {
            SCOPED_TRACE(std::string(s.name) + " through " + t.name);
            ClsEmail original;
            build(original, s);
            const Facts before = factsOf(original);
            // The original is checked against the sample before any trip. Without this, text
            // already lost in build would be missing on both sides and the later comparison would
            // still agree.
            EXPECT_EQ(before.plain, s.plain);
            EXPECT_EQ(before.html.find(s.html ? s.html : "<none>") != std::string::npos,
                      s.html != nullptr);
            ClsEmail copy;
            ASSERT_TRUE(t.trip(original, copy)) << logOf(original) << logOf(copy);
            const Facts after = factsOf(copy);
            expectSame(before, after, t.sameMime);
            ClsEmail again;
            ASSERT_TRUE(t.trip(copy, again)) << logOf(copy) << logOf(again);
            // The second trip is held to identical MIME text on every route, including those
            // excused the first time. Whatever a route rewrites, such as the case of field names,
            // has to settle after one pass; a form that drifts with each save fails here.
            expectSame(after, factsOf(again), true);
            if (s.attachment) {
                // The count has to be asserted before attachment 0 is read. The bytes are then
                // compared as a whole, since an attachment cut at a NUL would still be counted as
                // one.
                ASSERT_EQ(copy.getEmail2()->getNumAttachments(), 1);
                EXPECT_EQ(str(copy.getEmail2()->getAttachment(0)->getBodyBuffer()),
                          kAttachmentBytes);
            }
        }
    }
}

// Seven loads must fail, each on a fresh e-mail that already holds a subject and a replace
// pattern, so anything a failing load clears or overwrites is noticed.
TEST(ClsEmailLoad, FailedLoadsKeepTheEmailAndPatterns)
{
    TempDir dir;
    writeFileBytes(dir.file("not.xml"), "plain words, no element at all");
    // This file is well-formed XML with the wrong root element, while the first one is no XML at
    // all. The two reach different points of the load: one fails in parsing, the other for want of
    // the expected element.
    writeFileBytes(dir.file("other.xml"), "<?xml version=\"1.0\" ?>\n<other><a/></other>\n");
    const struct {
        const char* name;
        std::function<bool(ClsEmail&)> load;
    } loads[] = {
        {"LoadEml of a missing file",
         [&](ClsEmail& e) {
             XString p = x(dir.file("missing.eml"));
             return e.LoadEmlX(p);
         }},
        {"LoadEml of a directory",
         [&](ClsEmail& e) {
             XString p = x(dir.path());
             return e.LoadEmlX(p);
         }},
        {"LoadXml of a missing file",
         [&](ClsEmail& e) {
             XString p = x(dir.file("missing.xml"));
             return e.LoadXmlX(p);
         }},
        {"LoadXml of text that is no XML",
         [&](ClsEmail& e) {
             XString p = x(dir.file("not.xml"));
             return e.LoadXmlX(p);
         }},
        {"LoadXml without a mime_message element",
         [&](ClsEmail& e) {
             XString p = x(dir.file("other.xml"));
             return e.LoadXmlX(p);
         }},
        {"SetFromXmlText of another document",
         [&](ClsEmail& e) {
             XString xml = x("<other/>");
             return e.LoadXmlStringX(xml);
         }},
        {"SetFromMimeObject without an object",
         [&](ClsEmail& e) { return e.SetFromMimeObject(nullptr); }},
    };
    for (const auto& l : loads) {
        SCOPED_TRACE(l.name);
        ClsEmail e;
        XString kept = x("kept");
        e.put_SubjectX(kept);
        ASSERT_TRUE(e.SetReplacePattern("NAME", "Anna"));
        // Two things are recorded before the load because they catch different damage. The pointer
        // shows whether another engine object took the place of the first; the MIME text shows
        // whether the same object was partly filled.
        const Email2* engineBefore = e.getEmail2();
        const std::string mimeBefore = mimeOf(e);
        EXPECT_FALSE(l.load(e));
        EXPECT_EQ(e.getEmail2(), engineBefore);
        EXPECT_EQ(mimeOf(e), mimeBefore);
        ASSERT_EQ(e.replacePatterns().size(), 1u);
        EXPECT_EQ(e.replacePatterns()[0].first, "NAME");
    }

    // The counterpart for a load that succeeds: the content is replaced, as the new subject shows,
    // yet the pattern set beforehand survives.
    ClsEmail e;
    ASSERT_TRUE(e.SetReplacePattern("NAME", "Anna"));
    XString mime = x("Subject: loaded\r\n\r\nbody\r\n");
    ASSERT_TRUE(e.SetFromMimeTextX(mime, true));
    EXPECT_EQ(headerOf(e, "Subject"), "loaded");
    ASSERT_EQ(e.replacePatterns().size(), 1u) << "a successful load keeps the patterns";
}

TEST(ClsEmailLoad, SaveEmlChecksThePathAndDropsXUnsentOnlyAfterWriting)
{
    TempDir dir;
    ClsEmail e;
    XString draft = x("draft");
    e.put_SubjectX(draft);
    e.AddHeaderField("X-Unsent", "1");

    // A path of blanks counts as no path. Both save methods must report it with the same message,
    // before anything is written.
    XString blanks = x("   ");
    EXPECT_FALSE(e.SaveEmlX(blanks));
    EXPECT_NE(logOf(e).find("The filename parameter is missing"), std::string::npos) << logOf(e);
    EXPECT_FALSE(e.SaveXmlX(blanks));
    EXPECT_NE(logOf(e).find("The filename parameter is missing"), std::string::npos) << logOf(e);

    // The parent directories do not exist, so this save gets past the check of the path and fails
    // in writing. That is the case in which the header field must survive.
    XString nowhere = x(dir.file("no/such/dir/m.eml"));
    EXPECT_FALSE(e.SaveEmlX(nowhere));
    EXPECT_NE(logOf(e).find("Failed to write EML file."), std::string::npos) << logOf(e);
    EXPECT_EQ(headerOf(e, "X-Unsent"), "1") << "a failed save leaves the e-mail as it was";

    // The blanks around the first path must be trimmed, or first.eml would not be found under its
    // plain name below. Saving twice in a row shows the order of steps: the first file still
    // carries the field, and the second, written after a successful save, does not.
    XString first = x(" " + dir.file("first.eml") + " "), second = x(dir.file("second.eml"));
    ASSERT_TRUE(e.SaveEmlX(first)) << logOf(e);
    ASSERT_TRUE(e.SaveEmlX(second)) << logOf(e);
    EXPECT_NE(readFileBytes(dir.file("first.eml")).find("X-Unsent: 1\r\n"), std::string::npos);
    EXPECT_EQ(readFileBytes(dir.file("second.eml")).find("X-Unsent"), std::string::npos);
    // Leaving out the first letter lets the search match either case of it. The check also proves
    // that the second file has content; an empty file would pass the previous line too.
    EXPECT_NE(readFileBytes(dir.file("second.eml")).find("ubject: draft\r\n"), std::string::npos);
}

TEST(ClsEmailLoad, SavedXmlHasTheDeclarationAndNoCarriageReturns)
{
    TempDir dir;
    ClsEmail e;
    build(e, kSamples[1]);
    XString path = x(dir.file("m.xml"));
    ASSERT_TRUE(e.SaveXmlX(path)) << logOf(e);
    const std::string text = readFileBytes(dir.file("m.xml"));
    // Searching backwards from position 0 can match only at the very start, so the result is 0
    // when the text begins with the declaration and npos otherwise.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" ?>\n<mime_message", 0), 0u) << text.substr(0, 80);
    // The sample's plain text ends in CR LF, so there is a carriage return that the XML form has
    // to get rid of.
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST(ClsEmailLoad, GetMimeReencodes8bitBodiesExceptInAnAttachedMessage)
{
    const struct {
        const char* type;
        bool reencoded;
    } cases[] = {
        {"text/plain; charset=utf-8", true}, {"message/rfc822", false}, {"MESSAGE/RFC822", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        ClsEmail e;
        const std::string inner = "Subject: inner\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                  "Content-Transfer-Encoding: 8bit\r\n\r\n"
                                  "Gr\xC3\xBC\xC3\x9F"
                                  "e\r\n";
        // "message" has seven letters, so the slash stands at 7 in both spellings of that type and
        // at 4 in "text/plain". This picks the attached cases without comparing case.
        const bool attached = std::string(c.type).find('/') == 7;
        XString mime = x(std::string("Subject: s\r\nContent-Type: ") + c.type +
                         "\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
                         (attached ? inner
                                   : "Gr\xC3\xBC\xC3\x9F"
                                     "e\r\n"));
        ASSERT_TRUE(e.SetFromMimeTextX(mime, false)) << logOf(e);
        const std::string out = mimeOf(e);
        // The literal is split before the e because a hex escape takes in every hex digit that
        // follows, and e is one. The bytes must be gone exactly when the body was re-encoded.
        EXPECT_EQ(out.find("Gr\xC3\xBC\xC3\x9F"
                           "e") == std::string::npos,
                  c.reencoded)
            << out;
        EXPECT_EQ(out.find("Content-Transfer-Encoding: 8bit") == std::string::npos, c.reencoded)
            << out;
    }
}

TEST(ClsEmailLoad, GetMimeXGivesUtf8For7bitTextAndAnsiOtherwise)
{
    ClsEmail ascii;
    build(ascii, kSamples[0]);
    XString out;
    ASSERT_TRUE(ascii.GetMimeX(out));
    EXPECT_EQ(std::string(out.getUtf8()), mimeOf(ascii));

    ClsEmail raw;
    XString mime = x("Subject: s\r\nContent-Type: message/rfc822\r\n\r\nSubject: in\r\n"
                     "Content-Type: text/plain; charset=utf-8\r\n"
                     "Content-Transfer-Encoding: 8bit\r\n\r\n\xC3\xA9\r\n");
    // The attached message keeps its 8bit body, as the previous test shows, so the text is not
    // 7bit here. Its bytes C3 A9 turn into the characters Ã and ©, which are C3 83 and C2 A9 in
    // UTF-8: the four bytes searched for below.
    ASSERT_TRUE(raw.SetFromMimeTextX(mime, false));
    ASSERT_TRUE(raw.GetMimeX(out));
    // The two bytes of the UTF-8 e-acute, read as windows-1252, are two characters.
    EXPECT_NE(std::string(out.getUtf8()).find("\xC3\x83\xC2\xA9"), std::string::npos);
}

TEST(ClsEmailLoad, SetFromMimeObjectLeavesTheMimeObjectAsItWas)
{
    const std::string text =
        "From: a@example.org\r\nTo: b@example.org\r\nBcc: hidden@example.org\r\n"
        "Subject: from a Mime object\r\nContent-Type: multipart/mixed; "
        "boundary=\"b1\"\r\n\r\n--b1\r\nContent-Type: text/plain\r\n\r\n"
        "the body\r\n--b1\r\nContent-Type: message/rfc822\r\n\r\n"
        "Subject: inner\r\n\r\ninner body\r\n--b1--\r\n";
    ClsMime m;
    XString mimeText = x(text);
    ASSERT_TRUE(m.LoadMimeX(mimeText));
    // The text is rendered before the call so that a part moved out of the object, or a field
    // removed from it, would show up as a difference afterwards. The object stays on the test's
    // stack and is only lent to the e-mail.
    const std::string before = mimeOf(m);

    ClsEmail e;
    ASSERT_TRUE(e.SetFromMimeObject(&m)) << logOf(e);
    EXPECT_EQ(mimeOf(m), before);
    EXPECT_EQ(headerOf(e, "Subject"), "from a Mime object");
    EXPECT_EQ(e.getEmail2()->getNumBcc(), 1);
    // No line break follows the text, because in MIME the break before a boundary line belongs to
    // the boundary.
    EXPECT_EQ(plainOf(e), "the body");
}

TEST(ClsEmailLoad, SignedMessagesAreUnwrappedByLoadEmlOnly)
{
    // The signature part holds just a few base64 characters. The test asks whether the message was
    // recognised as signed and does not expect the signature to verify.
    const std::string signedText =
        "From: a@example.org\r\nSubject: signed\r\nContent-Type: multipart/signed; boundary=s; "
        "protocol=\"application/pkcs7-signature\"\r\n\r\n--s\r\nContent-Type: text/plain\r\n\r\n"
        "x\r\n--s\r\nContent-Type: application/pkcs7-signature\r\n\r\nAAA=\r\n--s--\r\n";
    TempDir dir;
    writeFileBytes(dir.file("signed.eml"), signedText);
    ClsEmail loaded;
    XString path = x(dir.file("signed.eml"));
    ASSERT_TRUE(loaded.LoadEmlX(path)) << logOf(loaded);
    EXPECT_TRUE(loaded.getEmail2()->getReceivedSigned()) << logOf(loaded);

    ClsMime m;
    XString text = x(signedText);
    ASSERT_TRUE(m.LoadMimeX(text));
    ClsEmail fromObject;
    ASSERT_TRUE(fromObject.SetFromMimeObject(&m)) << logOf(fromObject);
    EXPECT_FALSE(fromObject.getEmail2()->getReceivedSigned());
    // The two parts are the text and the signature, still side by side under the multipart/signed
    // header.
    EXPECT_EQ(fromObject.getEmail2()->getNumParts(), 2) << "the signed layer is kept";
}

TEST(ClsEmailLoad, TempMhtIsAPrivateNewFileWithoutAttachments)
{
    ClsEmail e;
    build(e, kSamples[6]);
    // An empty path asks the method to choose a name itself, and the chosen path comes back in the
    // same variable.
    XString path;
    ASSERT_TRUE(e.CreateTempMhtX(path)) << logOf(e);
    const std::string made = path.getUtf8();
    // The file lies outside any TempDir, so nothing else removes it. A destructor does so even
    // when one of the ASSERT lines below leaves the test early.
    struct Cleanup {
        std::string p;
        ~Cleanup() { ::remove(p.c_str()); }
    } cleanup{made};
    const std::string name = made.substr(made.rfind('/') + 1);
    // Only the length is compared with the pattern, since the four characters in place of XXXX
    // vary: 7 for the prefix, 4 for them and 4 for the extension make 15.
    EXPECT_EQ(name.size(), std::string("tmpMht_XXXX.mht").size()) << made;
    EXPECT_EQ(name.rfind("tmpMht_", 0), 0u) << made;
    struct stat st {};
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions. 0600 lets the owner read and
    // write and gives group and others nothing.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string text = readFileBytes(made);
    EXPECT_NE(text.find("See the file."), std::string::npos);
    EXPECT_EQ(text.find("data.bin"), std::string::npos);
    EXPECT_EQ(e.getEmail2()->getNumAttachments(), 1) << "the e-mail itself keeps its attachment";

    TempDir dir;
    // A path that is given is used as it stands and comes back unchanged.
    XString chosen = x(dir.file("page.mht"));
    ASSERT_TRUE(e.CreateTempMhtX(chosen)) << logOf(e);
    EXPECT_EQ(std::string(chosen.getUtf8()), dir.file("page.mht"));
    EXPECT_NE(readFileBytes(dir.file("page.mht")).find("text/html"), std::string::npos);

    XString bad = x(dir.file("no/dir/page.mht"));
    EXPECT_FALSE(e.CreateTempMhtX(bad));
    // After a failure the variable is emptied although it held a path on entry, so a caller cannot
    // take the old value for a file that was made.
    EXPECT_TRUE(bad.isEmpty());
}
