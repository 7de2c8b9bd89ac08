// The Xml object: handles on shared documents, loading and saving (declared encodings, byte-order
// marks, characters an encoding lacks, encodings that cannot be written), navigation and
// editing, the XML Name check on names an application gives, binary content as Base64, and the
// checks of the fetch over HTTP, which has no client yet.

#include "support/BufferText.h"
#include "support/TestEnv.h"
#include "support/XmlText.h"

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/xml/ClsXml.h>
#include <varnock/xml/TreeNode.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

using namespace varnock;
using namespace varnock_test;

namespace {

XString x(const std::string& utf8)
{
    return xstr(utf8);
}

// A string property or member that writes into an XString, read as UTF-8.
std::string text(ClsXml& object, void (ClsXml::*getter)(XString&))
{
    XString out;
    (object.*getter)(out);
    // getUtf8 gives a plain character pointer, so the std::string made here is what copies the
    // text before out is destroyed at the end of the function.
    return out.getUtf8();
}

std::string xml(ClsXml& object)
{
    return xmlOf(object);
}

std::string tagOf(ClsXml& object)
{
    return text(object, &ClsXml::get_Tag);
}

// True when the path can be opened for reading, so a file that is there but cannot be opened
// counts as missing. The stream closes itself as the temporary goes away.
bool fileExists(const std::string& path)
{
    return std::ifstream(path).good();
}

// Returns LoadXml's own result. When collectingWritten() is on, a document that loaded is also
// written out once through xmlOf and the text is dropped. A failed load skips that step, because
// the object then still holds its earlier document.
bool load(ClsXml& object, const std::string& text)
{
    XString in = x(text);
    const bool ok = object.LoadXml(in);
    if (ok && collectingWritten()) xmlOf(object);
    return ok;
}

TEST(ClsXml, NewObjectAndLoading)
{
    ClsXml doc;
    EXPECT_EQ(tagOf(doc), "unnamed");
    // A document without a declaration is written with a line break in front of its root, and an
    // element without content gets an opening and a closing tag rather than the short form.
    EXPECT_EQ(xml(doc), "\r\n<unnamed></unnamed>\r\n");
    XString version;
    doc.get_Version(version);
    EXPECT_STREQ(version.getUtf8(), "1.0.0");

    ASSERT_TRUE(load(doc, "<a><b>1</b><b>2</b></a>"));
    XString b = x("b");
    // The index counts from 0 among the children with that tag, so 1 asks for the second b, whose
    // content is "2". The object returned belongs to the caller, which is why it goes into a
    // unique_ptr.
    std::unique_ptr<ClsXml> second(doc.GetNthChildWithTag(b, 1));
    ASSERT_TRUE(second);
    EXPECT_EQ(contentOf(*second), "2");
    // Blanks around the tag are ignored in the comparison, so " b " counts both b children.
    XString padded = x(" b ");
    EXPECT_EQ(doc.NumChildrenHavingTag(padded), 2);

    // The id is taken before the failing load and compared after it. An equal id and the tag "a"
    // together show that the old document is still in place, not a new empty one.
    const int id = doc.get_TreeId();
    EXPECT_FALSE(load(doc, "no markup"));
    EXPECT_EQ(doc.get_TreeId(), id) << "a failed load keeps the document";
    EXPECT_EQ(tagOf(doc), "a");

    // The second argument of LoadXml2 decides about trimming: with false the content stays " x ",
    // while LoadXml brings the same text down to "x".
    XString spaced = x("<a> x </a>");
    ASSERT_TRUE(doc.LoadXml2(spaced, false));
    EXPECT_EQ(contentOf(doc), " x ");
    ASSERT_TRUE(doc.LoadXml(spaced));
    EXPECT_EQ(contentOf(doc), "x");
}

TEST(ClsXml, ObjectsShareTheirDocumentUntilTheLastLetsGo)
{
    auto first = std::make_unique<ClsXml>();
    ASSERT_TRUE(load(*first, "<r><a>1</a><b>2</b></r>"));
    // LastChild returns a new object on the node b instead of moving first, and both objects
    // report the same tree id because they stand in one document.
    std::unique_ptr<ClsXml> onB(first->LastChild());
    ASSERT_TRUE(onB);
    EXPECT_EQ(onB->get_TreeId(), first->get_TreeId());
    first.reset();
    // The document is still there for the second object.
    EXPECT_EQ(contentOf(*onB), "2");
    // The methods whose names end in 2 move the object itself and return whether there was
    // somewhere to go. Here onB goes from b to a, then up to r. The second GetParent2 finds no
    // parent, returns false and leaves the object on r.
    ASSERT_TRUE(onB->PreviousSibling2());
    EXPECT_EQ(contentOf(*onB), "1");
    ASSERT_TRUE(onB->GetParent2());
    EXPECT_FALSE(onB->GetParent2());
    EXPECT_EQ(tagOf(*onB), "r");
    // Child 1 is b, so the object has left the root before GetRoot2 brings it back. FirstChild2
    // then puts it on a, and Clear is called from there, not from the root.
    ASSERT_TRUE(onB->GetChild2(1));
    ASSERT_TRUE(onB->GetRoot2());
    EXPECT_TRUE(onB->FirstChild2());
    onB->Clear();
    EXPECT_EQ(tagOf(*onB), "unnamed");
}

TEST(ClsXml, NewChildrenTakeCleanedTagsAndJoinTheDocument)
{
    ClsXml doc;
    // NewChild trims the tag first and then turns the inner blank into an underscore: " my tag "
    // becomes "my_tag". Without the trim the outer blanks would end up in the name too.
    XString tag = x(" my tag ");
    XString value = x("v");
    std::unique_ptr<ClsXml> child(doc.NewChild(tag, value));
    ASSERT_TRUE(child);
    EXPECT_EQ(tagOf(*child), "my_tag");
    EXPECT_EQ(contentOf(*child), "v");
    EXPECT_EQ(child->get_TreeId(), doc.get_TreeId());

    XString count = x("count");
    // The child count does not exist yet. The first call creates it and adds 1 to nothing, the
    // second makes it 2. AddToAttribute behaves differently and refuses a missing name.
    EXPECT_TRUE(doc.AddToChildContent(count, 1));
    EXPECT_TRUE(doc.AddToChildContent(count, 1));
    XString out;
    doc.GetChildContent(count, out);
    EXPECT_STREQ(out.getUtf8(), "2");
    EXPECT_EQ(doc.GetChildIntValue(count), 2);
    XString big = x("big");
    // This is the largest value of a signed 32-bit integer, so adding 1 cannot be represented. The
    // call must return false and leave the stored text as it was instead of wrapping to a negative
    // number.
    XString maxValue = x("2147483647");
    doc.UpdateChildContent(big, maxValue);
    EXPECT_FALSE(doc.AddToChildContent(big, 1)) << "a sum that does not fit is refused";
    doc.GetChildContent(big, out);
    EXPECT_STREQ(out.getUtf8(), "2147483647");

    // out still holds "2147483647" from the check above, so the empty string that follows proves
    // that a failed lookup clears the caller's string. A missing attribute read as an integer
    // gives 0.
    EXPECT_FALSE(doc.GetChildTagByIndex(99, out));
    EXPECT_STREQ(out.getUtf8(), "");
    EXPECT_EQ(doc.GetAttributeValueInt(5), 0);
    XString e = x("e");
    // An empty value is not the same as no value: the child must get a content buffer of length
    // zero, which hasContentBuffer tells apart from a node that never had content.
    XString nothing;
    std::unique_ptr<ClsXml> empty(doc.NewChild(e, nothing));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->getNode()->hasContentBuffer()) << "an empty content is still a content";
}

TEST(ClsXml, NamesGivenByTheApplicationMustBeXmlNames)
{
    ClsXml doc;
    // valid is the result expected from the attribute calls and from put_Tag, which take the name
    // as given. NewChild cleans the name first, so its expectation differs for one entry.
    struct Case {
        const char* name;
        bool valid;
    } cases[] = {
        {"item", true},
        {"ns:item", true},
        {"_x-1.2", true},
        {"gr\xC3\xB6\xC3\x9F"
         "e",
         true},
        {"\xE5\x90\x8D", true},
        {"1item", false},
        {"a<b", false},
        {"a b", false},
        {"", false},
        {"-x", false},
        {"a&b", false},
        {"x\xFF", false},
        {"a\"b", false},
        {"\xC3\x97", false}, // U+00D7 is no name character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XString name = x(c.name);
        XString value = x("v");
        // Adding comes before updating on the same document, so a valid name is already there when
        // UpdateAttribute runs, while a refused one must be refused by both calls.
        EXPECT_EQ(doc.AddAttribute(name, value), c.valid);
        EXPECT_EQ(doc.UpdateAttribute(name, value), c.valid);
        std::unique_ptr<ClsXml> child(doc.NewChild(name, value));
        // NewChild trims and turns blanks into '_': "a b" becomes a valid name.
        EXPECT_EQ(child != nullptr, c.valid || std::string(c.name) == "a b");
        // Each case gets a fresh object, so a refused put_Tag shows as the default tag "unnamed"
        // and the log read below comes from that object alone.
        ClsXml other;
        other.put_Tag(name);
        EXPECT_EQ(tagOf(other), c.valid ? c.name : "unnamed");
        if (!c.valid) {
            EXPECT_NE(lastError(other).find("Not a valid XML name"), std::string::npos);
        }
    }
}

TEST(ClsXml, AttributesThroughTheObject)
{
    ClsXml doc;
    ASSERT_TRUE(load(doc, "<r a='x' n='3' z='y'/>"));
    XString n = x("n");
    EXPECT_TRUE(doc.AddToAttribute(n, 5));
    XString name;
    XString value;
    // The sum 3 + 5 is written back as "8" and the attribute moves to the end: a, n, z becomes a,
    // z, n. That is why n is now found at index 2, where z was.
    doc.GetAttributeName(2, name);
    doc.GetAttributeValue(2, value);
    EXPECT_STREQ(name.getUtf8(), "n");
    EXPECT_STREQ(value.getUtf8(), "8");
    XString missing = x("m");
    // Adding to a name that is not there returns false and creates nothing, so the count stays at
    // 3.
    EXPECT_FALSE(doc.AddToAttribute(missing, 5));
    EXPECT_EQ(doc.get_NumAttributes(), 3);

    XString padded = x(" a ");
    EXPECT_TRUE(doc.HasAttribute(padded));
    EXPECT_TRUE(doc.GetAttrValue(padded, value));
    EXPECT_STREQ(value.getUtf8(), "x");
    XString newValue = x("w");
    // The padded name is trimmed and matches the existing a, so its value is replaced and the
    // count does not grow. The next call names m, which is missing, and therefore adds a fourth
    // attribute.
    EXPECT_TRUE(doc.AddOrUpdateAttribute(padded, newValue));
    EXPECT_EQ(doc.get_NumAttributes(), 3);
    EXPECT_TRUE(doc.AddOrUpdateAttributeI(missing, 4));
    EXPECT_EQ(doc.GetAttrValueInt(missing), 4);
    EXPECT_EQ(doc.GetAttrValueI("m"), 4);
    XString four = x("4");
    EXPECT_TRUE(doc.HasAttrWithValue(missing, four));
    doc.RemoveAttribute(padded);
    EXPECT_FALSE(doc.HasAttribute(padded));
    doc.RemoveAllAttributes();
    EXPECT_EQ(doc.get_NumAttributes(), 0);
}

TEST(ClsXml, RemovingAndExtractingChildren)
{
    ClsXml doc;
    ASSERT_TRUE(load(doc, "<r><a>1</a><b><item id='41'>deep</item></b><item id='40'>top</item>"
                          "<c>1</c></r>"));
    std::unique_ptr<ClsXml> a(doc.FirstChild());
    const int id = doc.get_TreeId();
    // The node leaves with a document of its own, hence the new tree id and no parent or sibling.
    // The root keeps b, item and c.
    a->RemoveFromTree();
    EXPECT_NE(a->get_TreeId(), id);
    // Navigation methods hand over an object the caller must delete, so even a result expected to
    // be null is wrapped. Otherwise an unexpected object would leak when the check fails.
    EXPECT_EQ(std::unique_ptr<ClsXml>(a->GetParent()), nullptr);
    EXPECT_EQ(std::unique_ptr<ClsXml>(a->NextSibling()), nullptr);
    EXPECT_EQ(doc.get_NumChildren(), 3);

    XString item = x("item");
    XString idName = x("id");
    // The pattern takes wildcards. The item directly under the root has id 40 and does not match;
    // the one with id 41 sits inside b, so the search has to go below the root's own children to
    // find it.
    XString pattern = x("41*");
    std::unique_ptr<ClsXml> deep(doc.ExtractChildByName(item, idName, pattern));
    ASSERT_TRUE(deep);
    EXPECT_EQ(contentOf(*deep), "deep");
    // An empty attribute name still finds an item. Since the one in b is already gone, this takes
    // the top one and leaves b and c.
    XString none;
    XString anything = x("*");
    std::unique_ptr<ClsXml> top(doc.ExtractChildByName(item, none, anything));
    ASSERT_TRUE(top);
    EXPECT_EQ(contentOf(*top), "top");
    EXPECT_EQ(doc.get_NumChildren(), 2);

    std::unique_ptr<ClsXml> extracted(doc.ExtractChildByIndex(1));
    ASSERT_TRUE(extracted);
    EXPECT_EQ(tagOf(*extracted), "c");
    EXPECT_EQ(std::unique_ptr<ClsXml>(doc.ExtractChildByIndex(5)), nullptr);
    // Both children whose content was "1", a and c, have been taken out by now. The call has
    // nothing to match and must leave b alone.
    XString one = x("1");
    doc.RemoveChildWithContent(one);
    EXPECT_EQ(xml(doc), "\r\n<r>\r\n<b></b>\r\n</r>\r\n");
    doc.RemoveAllChildren();
    EXPECT_EQ(doc.get_NumChildren(), 0);
}

TEST(ClsXml, AddChildTreeMovesANodeWithTheObjectsOnIt)
{
    ClsXml target;
    ASSERT_TRUE(load(target, "<t/>"));
    auto source = std::make_unique<ClsXml>();
    ASSERT_TRUE(load(*source, "<s><moved><inner>i</inner></moved><stays/></s>"));
    // Two objects stand on the subtree before it moves, one on its top and one deeper. Both must
    // report the target's tree id afterwards, although only moved is passed to AddChildTree.
    std::unique_ptr<ClsXml> moved(source->FirstChild());
    std::unique_ptr<ClsXml> inner(moved->FirstChild());
    EXPECT_TRUE(target.AddChildTree(moved.get()));
    EXPECT_EQ(moved->get_TreeId(), target.get_TreeId());
    EXPECT_EQ(inner->get_TreeId(), target.get_TreeId());
    EXPECT_EQ(xml(*source), "\r\n<s>\r\n<stays></stays>\r\n</s>\r\n");
    // Destroying the last object on the old document must not touch the moved nodes, which the
    // target now holds.
    source.reset();
    EXPECT_EQ(xml(target), "\r\n<t>\r\n<moved>\r\n<inner>i</inner>\r\n</moved>\r\n</t>\r\n");

    // A node holding this object's own node is taken out but not attached.
    std::unique_ptr<ClsXml> root(inner->GetRoot());
    // The call returns true even though nothing is attached, so the result alone does not tell.
    // The checks below look at the structure instead: moved must still hang under t, with no cycle
    // made.
    EXPECT_TRUE(inner->AddChildTree(root.get()));
    std::unique_ptr<ClsXml> parentOfMoved(moved->GetParent());
    ASSERT_TRUE(parentOfMoved);
    EXPECT_EQ(tagOf(*parentOfMoved), "t");

    EXPECT_FALSE(moved->SwapTree(inner.get())) << "an ancestor and its descendant";
    // Copy takes over the subtree of inner into the new object's document, so the text written
    // starts at inner and shows nothing of t or moved around it.
    std::unique_ptr<ClsXml> copy(new ClsXml());
    EXPECT_TRUE(copy->Copy(inner.get()));
    EXPECT_EQ(xml(*copy), "\r\n<inner>i</inner>\r\n");
}

// Saves under a path padded with blanks and reads the file back under the plain name, so each use
// also checks that SaveXml trims its path. SaveXml's result goes to ok; a caller that expects a
// refusal looks at ok and ignores the returned bytes.
std::string savedFile(ClsXml& doc, const TempDir& dir, const std::string& name, bool* ok)
{
    XString path = x("  " + dir.file(name) + " ");
    *ok = doc.SaveXml(path);
    return readFileBytes(dir.file(name));
}

TEST(ClsXml, SavingInTheDeclaredEncoding)
{
    TempDir dir;
    bool ok = false;

    // The document has no declaration, so saving adds one for utf-8. The object itself is changed
    // by this, as get_Encoding shows afterwards.
    ClsXml plain;
    ASSERT_TRUE(load(plain, "<r>\xC3\xA9</r>"));
    EXPECT_EQ(savedFile(plain, dir, "plain.xml", &ok),
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n\r\n<r>\xC3\xA9</r>\r\n");
    EXPECT_TRUE(ok);
    XString encoding;
    plain.get_Encoding(encoding);
    EXPECT_STREQ(encoding.getUtf8(), "utf-8") << "the document keeps the new declaration";

    ClsXml latin;
    // The text given to LoadXml is UTF-8 whatever its declaration says. The declared encoding
    // matters when saving: C3 BC in the attribute becomes the single byte FC, and C3 A9 in the
    // content becomes E9.
    ASSERT_TRUE(load(latin, "<?xml version='1.0' encoding='ISO-8859-1'?><r a='\xC3\xBC'>\xC3\xA9"
                            "\xE2\x82\xAC</r>"));
    // The euro sign has no Latin-1 byte: it goes as a character reference, nothing is lost.
    EXPECT_EQ(savedFile(latin, dir, "latin.xml", &ok),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n\r\n<r a=\"\xFC\">\xE9&#8364;"
              "</r>\r\n");
    EXPECT_TRUE(ok);
    ClsXml latinSimple;
    ASSERT_TRUE(load(latinSimple, "<?xml version='1.0' encoding='ISO-8859-1'?><r>\xC3\xA9</r>"));
    EXPECT_EQ(savedFile(latinSimple, dir, "latin1.xml", &ok),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n\r\n<r>\xE9</r>\r\n");
    XString latinPath = x(dir.file("latin1.xml"));
    ClsXml reloaded;
    // Loading from a file does follow the declaration: the single byte E9 is read as ISO-8859-1
    // and comes back as the UTF-8 pair C3 A9.
    ASSERT_TRUE(reloaded.LoadXmlFile(latinPath));
    EXPECT_EQ(contentOf(reloaded), "\xC3\xA9");

    ClsXml wide;
    ASSERT_TRUE(load(wide, "<r>\xC3\xA9 \xF0\x9F\x98\x80</r>"));
    XString utf16 = x(" utf-16 ");
    wide.put_Encoding(utf16);
    const std::string bytes = savedFile(wide, dir, "wide.xml", &ok);
    EXPECT_TRUE(ok);
    // The length 4 is given because the literal holds a zero byte that would otherwise end the
    // string. FF FE marks little-endian order, and "<" follows as 3C 00.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\xFE<\0", 4)) << "a byte-order mark first";
    XString widePath = x(dir.file("wide.xml"));
    ClsXml back;
    ASSERT_TRUE(back.LoadXmlFile(widePath));
    EXPECT_EQ(contentOf(back), "\xC3\xA9 \xF0\x9F\x98\x80");
    // Once loaded, the text is held as UTF-8 and the declaration is changed to match, so the
    // object no longer reports utf-16. Saving it again would therefore need put_Encoding first to
    // get UTF-16.
    back.get_Encoding(encoding);
    EXPECT_STREQ(encoding.getUtf8(), "utf-8");

    ClsXml utf32;
    ASSERT_TRUE(load(utf32, "<?xml version='1.0' encoding='utf-32'?><r>\xC3\xA9</r>"));
    savedFile(utf32, dir, "u32.xml", &ok);
    EXPECT_TRUE(ok);
    XString u32Path = x(dir.file("u32.xml"));
    // back still holds the wide document, so reading the shorter content proves that the UTF-32
    // file was really decoded and took its place.
    ASSERT_TRUE(back.LoadXmlFile(u32Path));
    EXPECT_EQ(contentOf(back), "\xC3\xA9");
}

TEST(ClsXml, SavingRefusesEncodingsItCannotWrite)
{
    TempDir dir;
    bool ok = true;
    ClsXml unknown;
    // Loading accepts an encoding name nobody knows, because the text is already UTF-8. The
    // refusal comes at saving, and the log must name the encoding.
    ASSERT_TRUE(load(unknown, "<?xml version='1.0' encoding='x-no-such'?><r>t</r>"));
    savedFile(unknown, dir, "unknown.xml", &ok);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(fileExists(dir.file("unknown.xml"))) << "no empty file is left behind";
    EXPECT_NE(lastError(unknown).find("Cannot write XML in the declared encoding"),
              std::string::npos)
        << lastError(unknown);
    EXPECT_NE(lastError(unknown).find("x-no-such"), std::string::npos);

    // A name the encoding cannot write (references cannot stand in a tag).
    ClsXml tags;
    // The literal is split after \x9F because the e that follows is a hex digit and would be read
    // as part of the escape.
    ASSERT_TRUE(load(tags, "<?xml version='1.0' encoding='us-ascii'?><gr\xC3\xB6\xC3\x9F"
                           "e/>"));
    savedFile(tags, dir, "ascii.xml", &ok);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(fileExists(dir.file("ascii.xml")));

    // This document could be written as it is, so the failure can come only from the directory
    // that does not exist.
    ClsXml good;
    XString nowhere = x(dir.file("no/such/dir/file.xml"));
    EXPECT_FALSE(good.SaveXml(nowhere));
    EXPECT_NE(lastError(good).find("SaveXml"), std::string::npos);
}

TEST(ClsXml, EncodingAndStandaloneProperties)
{
    ClsXml doc;
    XString encoding = x(" utf-8 ");
    doc.put_Encoding(encoding);
    XString out;
    doc.get_Encoding(out);
    EXPECT_STREQ(out.getUtf8(), "utf-8");
    // The angle brackets, the blank and the slash are dropped and the rest is kept: "<iso 8859/1>"
    // gives "iso88591". Without this, such characters would end up inside the declaration that is
    // written.
    XString messy = x("<iso 8859/1>");
    doc.put_Encoding(messy);
    doc.get_Encoding(out);
    EXPECT_STREQ(out.getUtf8(), "iso88591");
    doc.put_Encoding(encoding);
    EXPECT_FALSE(doc.get_Standalone());
    doc.put_Standalone(true);
    EXPECT_TRUE(doc.get_Standalone());
    EXPECT_EQ(xml(doc), "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\" ?>\r\n\r\n"
                        "<unnamed></unnamed>\r\n");
    doc.put_Standalone(false);
    EXPECT_FALSE(doc.get_Standalone());
}

TEST(ClsXml, BinaryContentAsBase64)
{
    ClsXml doc;
    XString noPassword;
    DataBuffer data;
    // The length is passed because the first byte is zero. The three bytes make one Base64 group,
    // "AAEC", and even this short text ends with a line break.
    data.append("\x00\x01\x02", 3);
    ASSERT_TRUE(doc.SetBinaryContent(data, false, false, noPassword));
    EXPECT_EQ(contentOf(doc), "AAEC\r\n");
    DataBuffer back;
    ASSERT_TRUE(doc.GetBinaryContent(false, false, noPassword, back));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.getData2()), back.getSize()),
              std::string("\x00\x01\x02", 3));

    // 100 bytes give 136 Base64 characters. The first line takes 72, so the first break is found
    // at 72, and the remaining 64 are followed by a break as well.
    DataBuffer hundred;
    for (int i = 0; i < 100; ++i)
        hundred.appendChar(static_cast<char>(i));
    ASSERT_TRUE(doc.SetBinaryContent(hundred, false, false, noPassword));
    const std::string text = contentOf(doc);
    EXPECT_EQ(text.find("\r\n"), 72u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    ASSERT_TRUE(doc.GetBinaryContent(false, false, noPassword, back));
    // back held three bytes from the first part. A size of 100 and not 103 shows that the buffer
    // is replaced, not added to.
    EXPECT_EQ(back.getSize(), 100u);

    XString notBase64 = x("this is *not* base64");
    doc.put_Content(notBase64);
    // A star is no Base64 character. The failure also empties back, so a caller cannot mistake the
    // 100 old bytes for a result.
    EXPECT_FALSE(doc.GetBinaryContent(false, false, noPassword, back));
    EXPECT_EQ(back.getSize(), 0u);
    EXPECT_NE(lastError(doc).find("Failed to decode base64 data"), std::string::npos);

    // Empty content decodes to no bytes and counts as success, unlike content that is not Base64.
    XString empty;
    doc.put_Content(empty);
    EXPECT_TRUE(doc.GetBinaryContent(false, false, noPassword, back));
    EXPECT_EQ(back.getSize(), 0u);
}

TEST(ClsXml, ContentAsEncodedWords)
{
    ClsXml doc;
    XString utf8 = x("utf-8");
    DataBuffer text;
    // The question mark, underscore, equals sign and blank all have a meaning inside a Q-encoded
    // word, so the round trip works only if the encoder escapes them.
    text.append("h\xC3\xA9llo w\xC3\xB6rld?_=", 17);
    ASSERT_TRUE(doc.QEncodeContent(utf8, text));
    const std::string q = contentOf(doc);
    EXPECT_EQ(q.substr(0, 10), "=?utf-8?Q?");
    EXPECT_EQ(q.substr(q.size() - 2), "?=");
    DataBuffer back;
    ASSERT_TRUE(doc.DecodeContent(back));
    EXPECT_EQ(bytesOf(back), bytesOf(text));

    XString latin = x("ISO-8859-1");
    DataBuffer raw;
    raw.append("\xE9t\xE9", 3);
    // The charset is only the label in the word; the bytes are encoded as given. E9 74 E9 becomes
    // "6XTp".
    ASSERT_TRUE(doc.BEncodeContent(latin, raw));
    EXPECT_EQ(contentOf(doc), "=?ISO-8859-1?B?6XTp?=");
    ASSERT_TRUE(doc.DecodeContent(back));
    EXPECT_EQ(bytesOf(back), "\xE9t\xE9") << "decoded without charset conversion";

    // Text around an encoded word passes through unchanged, content without one comes back as it
    // is, and in the q form an underscore stands for a blank: "b_c" gives "b c".
    struct Case {
        const char* content;
        const char* bytes;
    } cases[] = {
        {"=?utf-8?B?aGk=?=", "hi"},
        {"plain", "plain"},
        {"a =?utf-8?q?b_c?= d", "a b c d"},
        {"", ""},
    };
    for (const Case& c : cases) {
        XString content = x(c.content);
        doc.put_Content(content);
        ASSERT_TRUE(doc.DecodeContent(back));
        EXPECT_EQ(bytesOf(back), c.bytes) << c.content;
    }

    XString kept = x("kept");
    doc.put_Content(kept);
    DataBuffer empty;
    // Empty data and an empty charset are both refused before the content is replaced, so "kept"
    // survives both calls.
    EXPECT_FALSE(doc.QEncodeContent(utf8, empty));
    XString noCharset;
    EXPECT_FALSE(doc.BEncodeContent(noCharset, raw));
    EXPECT_EQ(contentOf(doc), "kept");
}

TEST(ClsXml, DecodeEntitiesGivesUtf8Characters)
{
    // A numeric reference may lack its semicolon: "&#65 " gives "A ". A name may not, so "&eacute
    // " stays as written.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        // Decoded once: "&amp;lt;" is the text "&lt;".
        {"a &lt;b&gt; &amp;copy; &eacute;&#233;&#xE9;", "a <b> &copy; \xC3\xA9\xC3\xA9\xC3\xA9"},
        {"&#8364;&#x1F600;&#x41;&#65 &#300;", "\xE2\x82\xAC\xF0\x9F\x98\x80"
                                              "AA \xC4\xAC"},
        // The no-break space and the spacing and direction marks are plain blanks.
        {"&nbsp;|&ensp;|&emsp;|&thinsp;|&zwnj;|&zwj;|&lrm;|&rlm;|&#8194;|&#x200F;",
         " | | | | | | | | | "},
        {"&#160;", "\xC2\xA0"},
        // One-byte values are Windows-1252 characters, as are the names of that range.
        {"&euro;&#128;&trade;&#153;&#x99;&#150;&ndash;", "\xE2\x82\xAC\xE2\x82\xAC\xE2\x84\xA2"
                                                         "\xE2\x84\xA2\xE2\x84\xA2\xE2\x80\x93"
                                                         "\xE2\x80\x93"},
        {"&#x81;&#4;", "\xC2\x81\x04"},
        // Names outside the table, and references to no character, stay as written.
        {"&EACUTE; &bull; &Copy; &unknown; &eacute AT&T &",
         "&EACUTE; &bull; &Copy; &unknown; &eacute AT&T &"},
        {"&#0; &#xD800; &#1114112; &#; &#x;", "&#0; &#xD800; &#1114112; &#; &#x;"},
        {"", ""},
    };
    for (const Case& c : cases) {
        XString in = x(c.in);
        XString out;
        ASSERT_TRUE(ClsXml::DecodeEntities(in, out));
        EXPECT_STREQ(out.getUtf8(), c.out) << c.in;
    }
}

TEST(ClsXml, SearchesAndSortsThroughTheObject)
{
    ClsXml doc;
    ASSERT_TRUE(load(doc, "<r><p n='b'><k>2</k></p><p n='a'><k>1</k></p><q>x</q></r>"));
    XString p = x(" p ");
    XString n = x("n");
    XString a = x("a");
    // A null start searches from the beginning. The first p has n='b', so the match is the second
    // p, and that is where the next search carries on.
    std::unique_ptr<ClsXml> found(doc.SearchForAttribute(nullptr, p, n, a));
    ASSERT_TRUE(found);
    XString k = x("k");
    std::unique_ptr<ClsXml> next(doc.SearchForTag(found.get(), k));
    ASSERT_TRUE(next);
    // Breadth-first: both k elements come after the second p, the first one first.
    EXPECT_EQ(contentOf(*next), "2");
    XString pattern = x("x");
    XString one = x("1");
    // This search moves found itself from the second p to the k with content "1" instead of
    // returning a new object.
    ASSERT_TRUE(found->SearchAllForContent2(nullptr, one));
    EXPECT_EQ(tagOf(*found), "k");
    XString qTag = x("q");
    std::unique_ptr<ClsXml> q(doc.SearchForContent(nullptr, qTag, pattern));
    ASSERT_TRUE(q);
    // The children of the root are ordered by the content of their k child, ascending, so the p
    // with k "1" comes before the one with "2". The accumulated text "1 2" confirms the new order.
    doc.SortRecordsByContent(k, true);
    XString out;
    std::unique_ptr<ClsXml> first(doc.FirstChild());
    XString value;
    first->GetAttrValue(n, value);
    EXPECT_STREQ(value.getUtf8(), "a");
    XString skip;
    doc.AccumulateTagContent(k, skip, out);
    EXPECT_STREQ(out.getUtf8(), "1 2");
    XString paddedQ = x(" q ");
    EXPECT_TRUE(doc.ChildContentMatches(paddedQ, pattern, true));
}

} // namespace

TEST(ClsXml, HttpGetRefusesMissingUrlsAndSaysThereIsNoHttpClient)
{
    ClsXml doc;
    const int id = doc.get_TreeId();
    // Blanks are trimmed before the check, so "   " is reported as empty just like "", while a
    // null pointer gets a message of its own.
    const struct {
        const char* url;
        const char* logged;
    } cases[] = {
        {nullptr, "URL parameter is NULL"},
        {"   ", "URL parameter is empty"},
        {"", "URL parameter is empty"},
        {" http://127.0.0.1:1/doc.xml ", "no HTTP client"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url ? c.url : "(null)");
        std::unique_ptr<ClsXml> fetched(doc.HttpGet(c.url));
        EXPECT_FALSE(fetched);
        EXPECT_NE(lastError(doc).find(c.logged), std::string::npos) << lastError(doc);
        // A refused fetch must not replace the document of the object it was called on.
        EXPECT_EQ(doc.get_TreeId(), id);
    }
}
