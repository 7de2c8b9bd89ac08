/*
 * Presents one node of an XML tree as an object: arguments arrive as XString, pass as UTF-8 to the
 * TreeNode behind m_node, and results are converted back. Each object holds one counted handle on
 * its tree; moveTo exchanges handles and releaseNode deletes the tree when the last one goes, so
 * several objects can share a document and see each other's edits. Lookups either return a new
 * object through objectOn or move this one through moveIfFound. Loading builds a new tree first
 * and moves to it on success, so a failed load keeps the old document. New children and attributes
 * pass through newChild and addAttribute, which check names with acceptName.
 */
#include <varnock/xml/ClsXml.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/FileSys.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/platform/CodePageIds.h>
#include <varnock/text/Charset.h>
#include <varnock/text/EncodingConvert.h>
#include <varnock/text/EncodingUtf8.h>
#include <varnock/xml/CharacterFilter.h>
#include <varnock/xml/TreeNode.h>
#include <varnock/xml/XmlEntities.h>
#include <varnock/xml/XmlName.h>

#include <climits>
#include <cstring>
#include <initializer_list>
#include <unordered_map>

namespace varnock {

namespace {

// The tag of the root a new object, or one whose document was cleared, starts with.
constexpr const char* kEmptyRootTag = "unnamed";
// Shared by loading from text and from a file; both log it when the parser hands back no root.
constexpr const char* kNothingLoaded =
    "No XML element was found, so nothing was loaded; the object keeps the document it had.";

// The argument trimmed of white space at both ends, as UTF-8.
StringBuffer trimmed(XString& text)
{
    StringBuffer out(text.getUtf8());
    out.trimWhitespace();
    return out;
}

// Callers here use the returned pointer within the same statement and do not free it.
const char* decimal(int value)
{
    return StringBuffer::intToStr(value);
}

// value + amount when it fits in an int.
bool addChecked(int value, int amount, int* sum)
{
    // The sum is formed in 64 bits, where two ints cannot overflow. 2147483647 + 1 gives
    // 2147483648, which is above INT_MAX, so the result is false and *sum is untouched.
    const long long s = static_cast<long long>(value) + amount;
    if (s < INT_MIN || s > INT_MAX) return false;
    *sum = static_cast<int>(s);
    return true;
}

int decimalValue(const StringBuffer& text)
{
    return text.intValue();
}

// The byte-order mark written before a document in a Unicode encoding, so that the reader
// recognises the form again ("" for the forms that have none).
const char* byteOrderMark(int codePage, u32* length)
{
    // The length is returned separately because the UTF-32 marks contain zero bytes, at which a C
    // string would end.
    switch (codePage) {
    case codepage::kUtf16Le:
        *length = 2;
        return "\xFF\xFE";
    case codepage::kUtf16Be:
        *length = 2;
        return "\xFE\xFF";
    case codepage::kUtf32Le:
        *length = 4;
        // Begins with the same two bytes as the UTF-16 little-endian mark; the two zero bytes
        // after them make the difference, so all four must be written.
        return "\xFF\xFE\x00\x00";
    case codepage::kUtf32Be:
        *length = 4;
        return "\x00\x00\xFE\xFF";
    default:
        *length = 0;
        return "";
    }
}

// Lets through the characters a code page can hold, asking the converter once per character.
class CodePageFilter : public CharacterFilter {
public:
    explicit CodePageFilter(int codePage) : m_codePage(codePage) {}

    // The serializer may ask about the same character many times, so each answer is remembered and
    // the converter runs once per distinct character.
    bool writable(u32 codePoint) override
    {
        const auto known = m_known.find(codePoint);
        if (known != m_known.end()) return known->second;
        // Four bytes is the longest UTF-8 form of a character.
        u8 utf8[4];
        const int n = EncodingUtf8::encode(codePoint, utf8);
        DataBuffer out;
        EncodingConvert converter;
        // Success with no output also counts as not writable, since the character would vanish
        // from the file.
        const bool ok =
            converter.convert(codepage::kUtf8, m_codePage, utf8, static_cast<u32>(n), out) &&
            out.getSize() != 0;
        m_known.emplace(codePoint, ok);
        return ok;
    }

private:
    int m_codePage;
    // Answers hold for m_codePage alone, which does not change during the life of the filter.
    std::unordered_map<u32, bool> m_known;
};

} // namespace

// ---- Construction and handles

ClsXml::ClsXml() : m_node(TreeNode::createRoot(kEmptyRootTag))
{
    // Takes the handle that releaseNode gives back. Without it the tree would count as unused
    // while this object still points into it.
    m_node->incTreeRefCount();
}

// The node must not be null; createForNode and objectOn test for that before they come here.
ClsXml::ClsXml(TreeNode* node) : m_node(node)
{
    m_node->incTreeRefCount();
}

ClsXml::~ClsXml()
{
    releaseNode();
}

// The new object takes a handle of its own, so it keeps the node's tree alive independently of
// other objects. A null node gives null.
ClsXml* ClsXml::createForNode(TreeNode* node)
{
    if (node == nullptr) return nullptr;
    return runNoThrow<ClsXml*>(nullptr, [&] { return new ClsXml(node); });
}

// Gives up this object's handle and deletes the whole tree if it was the last. m_node may dangle
// afterwards, so the caller must either set it anew, as moveTo does, or be the destructor.
void ClsXml::releaseNode()
{
    TreeNode* node = m_node;
    node->decTreeRefCount();
    if (node->getTreeRefCount() == 0) node->deleteTree();
}

// The new handle is taken before the old one is released. When both nodes are in one tree and this
// object holds its sole handle, the reverse order would bring the count to 0 and delete the tree
// together with the target node.
void ClsXml::moveTo(TreeNode* node)
{
    node->incTreeRefCount();
    releaseNode();
    m_node = node;
}

// Turns a lookup's result into an object for the caller: null stays null, and a found node gets a
// new object with its own handle.
ClsXml* ClsXml::objectOn(TreeNode* node)
{
    return node != nullptr ? new ClsXml(node) : nullptr;
}

// On a miss the object stays on its present node, so a loop such as one over NextSibling2 ends on
// the last node reached.
bool ClsXml::moveIfFound(TreeNode* node)
{
    if (node == nullptr) return false;
    moveTo(node);
    return true;
}

void ClsXml::Clear()
{
    runNoThrowVoid([&] {
        // The new root exists before the old tree is given up, so a failure to create it leaves
        // the object as it was. Other objects on the old tree keep that tree alive.
        TreeNode* fresh = TreeNode::createRoot(kEmptyRootTag);
        moveTo(fresh);
    });
}

// Gatekeeper for tags and attribute names. Valid names return before a CallFrame is made; a
// refused one, null included, is logged under the method's name, with kind as the label of the
// offending text.
bool ClsXml::acceptName(const char* method, const char* kind, const char* name)
{
    if (name != nullptr && xmlname::isName(name, static_cast<u32>(std::strlen(name)))) return true;
    CallFrame frame(*this, method);
    m_log.logError("Not a valid XML name");
    m_log.logData(kind, name != nullptr ? name : "");
    return false;
}

// ---- Properties

void ClsXml::get_Tag(XString& out)
{
    runNoThrowVoid([&] { out.setFromUtf8(m_node->getTag()); });
}

void ClsXml::put_Tag(XString& value)
{
    runNoThrowVoid([&] {
        // The tag is taken as given, neither trimmed nor repaired, in contrast to newChild. A
        // refused tag leaves the node's present one in place.
        const char* tag = value.getUtf8();
        if (acceptName("put_Tag", "tag", tag)) m_node->setTag(tag);
    });
}

void ClsXml::get_Content(XString& out)
{
    runNoThrowVoid([&] { out.setFromUtf8(m_node->getContent()); });
}

void ClsXml::put_Content(XString& value)
{
    runNoThrowVoid([&] { m_node->setContent(value.getUtf8()); });
}

int ClsXml::get_ContentInt()
{
    return runNoThrow(0, [&] { return m_node->getContentInt(); });
}

void ClsXml::put_ContentInt(int value)
{
    // The number is stored as decimal text, the form get_ContentInt reads back.
    runNoThrowVoid([&] { m_node->setContent(decimal(value)); });
}

bool ClsXml::get_Cdata()
{
    return runNoThrow(false, [&] { return m_node->getCdata(); });
}

void ClsXml::put_Cdata(bool value)
{
    runNoThrowVoid([&] { m_node->setCdata(value); });
}

int ClsXml::get_NumChildren()
{
    return runNoThrow(0, [&] { return m_node->getNumChildren(); });
}

int ClsXml::get_NumAttributes()
{
    return runNoThrow(0, [&] { return m_node->getNumAttributes(); });
}

int ClsXml::get_TreeId()
{
    return runNoThrow(0, [&] { return m_node->getDocId(); });
}

void ClsXml::get_Version(XString& out)
{
    runNoThrowVoid([&] { out.setFromUtf8("1.0.0"); });
}

void ClsXml::get_Encoding(XString& out)
{
    runNoThrowVoid([&] {
        // Starts empty and found is not consulted, so a document without a declared encoding
        // yields whatever getDocEncoding leaves here.
        StringBuffer encoding;
        bool found = false;
        m_node->getDocEncoding(encoding, found);
        out.setFromUtf8(encoding.getString());
    });
}

void ClsXml::put_Encoding(XString& value)
{
    runNoThrowVoid([&] {
        StringBuffer encoding = trimmed(value);
        // These characters have no place in an encoding name and could break up the XML
        // declaration. A value of "utf -8/>" ends as "utf-8".
        for (char c : {' ', '\n', '\r', '>', '<', '/'})
            encoding.removeCharOccurrences(c);
        m_node->setDocEncoding(encoding.getString());
    });
}

bool ClsXml::get_Standalone()
{
    return runNoThrow(false, [&] {
        StringBuffer standalone;
        bool found = false;
        m_node->getDocStandalone(standalone, found);
        // A document that declares nothing reads as false, the same as one that declares "no". The
        // comparison ignores letter case.
        return found && standalone.equalsIgnoreCase("yes");
    });
}

void ClsXml::put_Standalone(bool value)
{
    // False is stored as an explicit "no"; it does not remove the declaration.
    runNoThrowVoid([&] { m_node->setDocStandalone(value ? "yes" : "no"); });
}

// ---- Loading and saving

bool ClsXml::loadFromText(XString& xmlData, bool autoTrim)
{
    TreeNode* root = nullptr;
    // Success is judged by whether a root came back. The parse works on a separate tree, so m_node
    // is not involved until moveTo.
    TreeNode::parseString(xmlData.getUtf8Sb(), &m_log, nullptr, &root, autoTrim);
    if (root == nullptr) {
        m_log.logError(kNothingLoaded);
        return false;
    }
    // Other objects on the former tree stay there; just this object goes over to the new document.
    moveTo(root);
    return true;
}

bool ClsXml::LoadXml(XString& xmlData)
{
    CallFrame frame(*this, "LoadXml");
    return frame.run(false, [&] { return loadFromText(xmlData, true); });
}

bool ClsXml::LoadXml2(XString& xmlData, bool autoTrim)
{
    // Logged under the same name as LoadXml; the two differ just in who chooses autoTrim.
    CallFrame frame(*this, "LoadXml");
    return frame.run(false, [&] { return loadFromText(xmlData, autoTrim); });
}

bool ClsXml::loadFromFile(XString& fileName, bool autoTrim)
{
    // White space around the path is dropped, so a file whose name really begins or ends with a
    // blank cannot be reached this way.
    const StringBuffer path = trimmed(fileName);
    TreeNode* root = nullptr;
    // As with text, the result is judged by the root, so an unreadable file and one without an
    // element both leave the present document in place.
    TreeNode::loadXmlFile(path.getString(), &m_log, nullptr, &root, autoTrim);
    if (root == nullptr) {
        m_log.logError(kNothingLoaded);
        return false;
    }
    moveTo(root);
    return true;
}

bool ClsXml::LoadXmlFile(XString& fileName)
{
    CallFrame frame(*this, "LoadXmlFile");
    return frame.run(false, [&] { return loadFromFile(fileName, true); });
}

bool ClsXml::LoadXmlFile2(XString& fileName, bool autoTrim)
{
    CallFrame frame(*this, "LoadXmlFile");
    return frame.run(false, [&] { return loadFromFile(fileName, autoTrim); });
}

// Settles the encoding, serializes to UTF-8, converts if needed, and opens the target file last.
// The failures logged here thus return before the write begins.
bool ClsXml::SaveXml(XString& fileName)
{
    CallFrame frame(*this, "SaveXml");
    return frame.run(false, [&] {
        const StringBuffer path = trimmed(fileName);
        StringBuffer encoding;
        bool found = false;
        m_node->getDocEncoding(encoding, found);
        // Must precede serialize, so that the text carries the declaration. It is stored in the
        // document itself and therefore remains after the save.
        if (!found) {
            m_node->setDocEncoding("utf-8");
            encoding.setString("utf-8");
        }
        // All four conditions together describe a fresh or cleared document. This is merely a note
        // in the log: the save goes on.
        if (m_node->getNumChildren() == 0 && !m_node->hasContent() &&
            m_node->getNumAttributes() == 0 && std::strcmp(m_node->getTag(), kEmptyRootTag) == 0)
            m_log.logInfo("The document is empty (nothing was loaded into it or added to it): "
                          "only its empty root element is written.");
        StringBuffer xml;
        if (!m_node->serialize(xml, 0)) {
            m_log.logError("The document is too large to write");
            return false;
        }
        // The common name is matched directly in any letter case; other names are looked up, and 0
        // means that no charset has that name.
        const int codePage = encoding.equalsIgnoreCase("utf-8")
                                 ? codepage::kUtf8
                                 : Charset::nameToCodePage(encoding.getString());
        // An unknown or unsupported encoding ends the save instead of falling back to another,
        // which would contradict the declaration in the file.
        if (codePage == 0 || !EncodingConvert::isSupportedCodePage(codePage)) {
            m_log.logError("Cannot write XML in the declared encoding");
            m_log.logData("encoding", encoding.getString());
            return false;
        }
        // The serialized text is already UTF-8, so it is written without conversion and without a
        // byte-order mark.
        if (codePage == codepage::kUtf8)
            return FileSys::writeEntireFileUtf8(path.getString(), xml.getString(), xml.getSize(),
                                                &m_log);
        u32 markLength = 0;
        const char* mark = byteOrderMark(codePage, &markLength);
        DataBuffer bytes;
        // The mark goes in first and the converter adds the document after it. For code pages
        // without a mark the length is 0.
        bytes.append(mark, markLength);
        EncodingConvert converter;
        // The first attempt writes characters as they are. Most documents fit their encoding, and
        // the costlier filter is needed just when this attempt fails.
        bool converted =
            converter.convert(codepage::kUtf8, codePage,
                              reinterpret_cast<const u8*>(xml.getString()), xml.getSize(), bytes);
        if (!converted) {
            // Characters the encoding lacks go as character references instead of being lost.
            xml.clear();
            // The failed attempt may have left part of the document in bytes, so the buffer is
            // emptied and the mark put in again before the second try.
            bytes.clear();
            bytes.append(mark, markLength);
            CodePageFilter filter(codePage);
            // The filter makes the serializer write what the code page lacks as references in
            // plain ASCII. With iso-8859-1, a euro sign in the content becomes a character
            // reference while an e with an acute accent stays as it is.
            m_node->serialize(xml, 0, &filter);
            converted = converter.convert(codepage::kUtf8, codePage,
                                          reinterpret_cast<const u8*>(xml.getString()),
                                          xml.getSize(), bytes);
        }
        // Can still happen, because XML allows no character references in some places: a tag name
        // holding a character the encoding lacks cannot be expressed.
        if (!converted) {
            m_log.logError("The document holds text that cannot be written in its encoding");
            m_log.logData("encoding", encoding.getString());
            m_log.logData("reason", converter.lastFailureText());
            return false;
        }
        return FileSys::writeEntireFileUtf8(path.getString(), bytes.getData2(), bytes.getSize(),
                                            &m_log);
    });
}

bool ClsXml::GetXml(XString& out)
{
    return runNoThrow(false, [&] {
        // Collected in a local buffer, so out keeps its former text when serialize fails. The
        // result is not converted to the declared encoding.
        StringBuffer xml;
        if (!m_node->serialize(xml, 0)) return false;
        out.setFromUtf8(xml.getString());
        return true;
    });
}

bool ClsXml::GetXml(StringBuffer& out)
{
    // Serializes straight into the caller's buffer, which is not cleared here first.
    return runNoThrow(false, [&] { return m_node->serialize(out, 0); });
}

bool ClsXml::DecodeEntities(XString& text, XString& out)
{
    // Does not touch the document. The result is built in a buffer of its own and stored last, so
    // text and out may be the same object.
    return runNoThrow(false, [&] {
        StringBuffer decoded;
        xmlentities::decodeToUtf8(text.getUtf8(), text.getSizeUtf8(), decoded);
        out.setFromUtf8(decoded.getString());
        return true;
    });
}

// ---- Navigation

ClsXml* ClsXml::FirstChild()
{
    // This object stays where it is and the caller gets a second one with its own handle. The
    // methods ending in 2 follow the same link but move this object, creating none.
    return runNoThrow<ClsXml*>(nullptr, [&] { return objectOn(m_node->getFirstChild()); });
}

bool ClsXml::FirstChild2()
{
    // False means there is no child, and the object remains on the parent.
    return runNoThrow(false, [&] { return moveIfFound(m_node->getFirstChild()); });
}

ClsXml* ClsXml::LastChild()
{
    return runNoThrow<ClsXml*>(nullptr, [&] { return objectOn(m_node->getLastChild()); });
}

bool ClsXml::LastChild2()
{
    return runNoThrow(false, [&] { return moveIfFound(m_node->getLastChild()); });
}

ClsXml* ClsXml::NextSibling()
{
    return runNoThrow<ClsXml*>(nullptr, [&] { return objectOn(m_node->getNextSibling()); });
}

bool ClsXml::NextSibling2()
{
    // Walks a list of siblings without creating an object per step.
    return runNoThrow(false, [&] { return moveIfFound(m_node->getNextSibling()); });
}

ClsXml* ClsXml::PreviousSibling()
{
    return runNoThrow<ClsXml*>(nullptr, [&] { return objectOn(m_node->getPreviousSibling()); });
}

bool ClsXml::PreviousSibling2()
{
    return runNoThrow(false, [&] { return moveIfFound(m_node->getPreviousSibling()); });
}

ClsXml* ClsXml::GetParent()
{
    // The root has no parent to return, so the result there is null.
    return runNoThrow<ClsXml*>(nullptr, [&] { return objectOn(m_node->getParent()); });
}

bool ClsXml::GetParent2()
{
    return runNoThrow(false, [&] { return moveIfFound(m_node->getParent()); });
}

ClsXml* ClsXml::GetChild(int index)
{
    // The index goes to the tree unchecked; a null node from there becomes a null result.
    return runNoThrow<ClsXml*>(nullptr, [&] { return objectOn(m_node->getChild(index)); });
}

bool ClsXml::GetChild2(int index)
{
    return runNoThrow(false, [&] { return moveIfFound(m_node->getChild(index)); });
}

ClsXml* ClsXml::GetRoot()
{
    return runNoThrow<ClsXml*>(nullptr, [&] { return objectOn(m_node->getRoot()); });
}

bool ClsXml::GetRoot2()
{
    // Moves within one tree, the case for which moveTo takes the new handle before dropping the
    // old.
    return runNoThrow(false, [&] { return moveIfFound(m_node->getRoot()); });
}

ClsXml* ClsXml::GetNthChildWithTag(XString& tag, int n)
{
    // The node's method takes the number first and the tag second. The trimmed copy is a temporary
    // that lives until the whole call is finished, so its pointer stays valid during the search.
    return runNoThrow<ClsXml*>(
        nullptr, [&] { return objectOn(m_node->getNthChildWithTag(n, trimmed(tag).getString())); });
}

bool ClsXml::GetNthChildWithTag2(XString& tag, int n)
{
    return runNoThrow(false, [&] {
        return moveIfFound(m_node->getNthChildWithTag(n, trimmed(tag).getString()));
    });
}

ClsXml* ClsXml::FindChild(XString& tag)
{
    // White space around the tag is ignored, so " item " finds item.
    return runNoThrow<ClsXml*>(
        nullptr, [&] { return objectOn(m_node->getChildWithTag(trimmed(tag).getString())); });
}

bool ClsXml::FindChild2(XString& tag)
{
    return runNoThrow(
        false, [&] { return moveIfFound(m_node->getChildWithTag(trimmed(tag).getString())); });
}

ClsXml* ClsXml::SearchForTag(ClsXml* after, XString& tag)
{
    // The search is run on this object's node; after contributes just its node, usually the
    // previous hit, and null stands for no previous hit.
    return runNoThrow<ClsXml*>(nullptr, [&] {
        return objectOn(
            m_node->searchForTag(after ? after->m_node : nullptr, trimmed(tag).getString()));
    });
}

bool ClsXml::SearchForTag2(ClsXml* after, XString& tag)
{
    // A hit moves this object, so a further call runs on the node found and not on the one the
    // search began with. To go through several hits under one node, use SearchForTag and pass the
    // last hit as after.
    return runNoThrow(false, [&] {
        return moveIfFound(
            m_node->searchForTag(after ? after->m_node : nullptr, trimmed(tag).getString()));
    });
}

ClsXml* ClsXml::SearchForContent(ClsXml* after, XString& tag, XString& contentPattern)
{
    // The tag is trimmed but the pattern is not, since blanks in it may be part of the content
    // looked for.
    return runNoThrow<ClsXml*>(nullptr, [&] {
        return objectOn(m_node->searchForContent(
            after ? after->m_node : nullptr, trimmed(tag).getString(), contentPattern.getUtf8()));
    });
}

bool ClsXml::SearchForContent2(ClsXml* after, XString& tag, XString& contentPattern)
{
    return runNoThrow(false, [&] {
        return moveIfFound(m_node->searchForContent(
            after ? after->m_node : nullptr, trimmed(tag).getString(), contentPattern.getUtf8()));
    });
}

ClsXml* ClsXml::SearchAllForContent(ClsXml* after, XString& contentPattern)
{
    // No tag is involved here, so hits may carry different tags; the pattern again goes through as
    // given.
    return runNoThrow<ClsXml*>(nullptr, [&] {
        return objectOn(
            m_node->searchAllForContent(after ? after->m_node : nullptr, contentPattern.getUtf8()));
    });
}

bool ClsXml::SearchAllForContent2(ClsXml* after, XString& contentPattern)
{
    return runNoThrow(false, [&] {
        return moveIfFound(
            m_node->searchAllForContent(after ? after->m_node : nullptr, contentPattern.getUtf8()));
    });
}

ClsXml* ClsXml::SearchForAttribute(ClsXml* after, XString& tag, XString& attr,
                                   XString& valuePattern)
{
    // Tag and attribute name are trimmed, the value pattern is not. Both temporaries last until
    // the search returns.
    return runNoThrow<ClsXml*>(nullptr, [&] {
        return objectOn(
            m_node->searchForAttribute(after ? after->m_node : nullptr, trimmed(tag).getString(),
                                       trimmed(attr).getString(), valuePattern.getUtf8()));
    });
}

bool ClsXml::SearchForAttribute2(ClsXml* after, XString& tag, XString& attr, XString& valuePattern)
{
    return runNoThrow(false, [&] {
        return moveIfFound(
            m_node->searchForAttribute(after ? after->m_node : nullptr, trimmed(tag).getString(),
                                       trimmed(attr).getString(), valuePattern.getUtf8()));
    });
}

ClsXml* ClsXml::GetChildWithTag(XString& tag)
{
    // Another name for FindChild, with the same trimming and the same null on a miss.
    return FindChild(tag);
}

ClsXml* ClsXml::FindOrAddNewChild(XString& tag)
{
    return runNoThrow<ClsXml*>(nullptr, [&] {
        // An existing child is returned with its content as it is.
        if (TreeNode* found = m_node->getChildWithTag(trimmed(tag).getString()))
            return objectOn(found);
        // The new child starts with empty content. If the tag is refused, newChild gives null and
        // so does this method.
        return objectOn(newChild("FindOrAddNewChild", tag, ""));
    });
}

ClsXml* ClsXml::FindNextRecord(XString& tag, XString& contentPattern)
{
    return runNoThrow<ClsXml*>(nullptr, [&] {
        return objectOn(m_node->findNextRecord(tag.getUtf8(), contentPattern.getUtf8()));
    });
}

ClsXml* ClsXml::GetChildWithAttr(const char* tag, const char* attrName, const char* pattern)
{
    // The three strings go to the tree as given, without trimming.
    return runNoThrow<ClsXml*>(
        nullptr, [&] { return objectOn(m_node->getChildWithAttr(tag, attrName, pattern)); });
}

// ---- Child queries

bool ClsXml::GetChildTagByIndex(int index, XString& out)
{
    return runNoThrow(false, [&] {
        const TreeNode* child = m_node->getChild(index);
        // A missing child empties out rather than leaving its old text; the return value tells
        // that apart from a child that is there.
        out.setFromUtf8(child != nullptr ? child->getTag() : "");
        return child != nullptr;
    });
}

bool ClsXml::GetChildContentByIndex(int index, XString& out)
{
    return runNoThrow(false, [&] {
        const TreeNode* child = m_node->getChild(index);
        // A child with empty content also gives an empty out, but with true.
        out.setFromUtf8(child != nullptr ? child->getContent() : "");
        return child != nullptr;
    });
}

bool ClsXml::GetChildContent(XString& tag, XString& out)
{
    return runNoThrow(false, [&] {
        // The tag is compared as given here, without the trimming that FindChild does.
        const TreeNode* child = m_node->getChildWithTag(tag.getUtf8());
        out.setFromUtf8(child != nullptr ? child->getContent() : "");
        return child != nullptr;
    });
}

int ClsXml::GetChildIntValue(XString& tag)
{
    return runNoThrow(0, [&] {
        const TreeNode* child = m_node->getChildWithTag(tag.getUtf8());
        // A missing child gives 0, the same as a child whose content is 0. GetChildContent tells
        // the two apart by its result.
        return child != nullptr ? child->getContentInt() : 0;
    });
}

int ClsXml::NumChildrenHavingTag(XString& tag)
{
    return runNoThrow(0, [&] { return m_node->numChildrenHavingTag(trimmed(tag).getString()); });
}

bool ClsXml::HasChildWithTag(XString& tag)
{
    return runNoThrow(false, [&] { return m_node->hasChildWithTag(tag.getUtf8()); });
}

bool ClsXml::HasChildWithContent(XString& content)
{
    return runNoThrow(false, [&] { return m_node->hasChildWithContent(content.getUtf8()); });
}

bool ClsXml::HasChildWithTagAndContent(XString& tag, XString& content)
{
    return runNoThrow(
        false, [&] { return m_node->hasChildWithTagAndContent(tag.getUtf8(), content.getUtf8()); });
}

bool ClsXml::ContentMatches(XString& pattern, bool caseSensitive)
{
    return runNoThrow(false,
                      [&] { return m_node->contentMatches(pattern.getUtf8(), caseSensitive); });
}

bool ClsXml::ChildContentMatches(XString& tag, XString& pattern, bool caseSensitive)
{
    return runNoThrow(false, [&] {
        // Tests the one child that getChildWithTag returns; further children of that tag are not
        // tried when it does not match.
        const TreeNode* child = m_node->getChildWithTag(trimmed(tag).getString());
        return child != nullptr && child->contentMatches(pattern.getUtf8(), caseSensitive);
    });
}

bool ClsXml::AccumulateTagContent(XString& tag, XString& skipTags, XString& out)
{
    return runNoThrow(false, [&] {
        StringBuffer text;
        // An empty list of tags to skip is passed as null, meaning that nothing is skipped.
        const char* skip = skipTags.isEmpty() ? nullptr : skipTags.getUtf8();
        m_node->accumulateTagContent(tag.getUtf8(), text, skip);
        // The text is gathered first and stored last, so out is replaced as a whole. The result is
        // true even when no text was found.
        out.setFromUtf8(text.getString());
        return true;
    });
}

// ---- Editing children

TreeNode* ClsXml::newChild(const char* method, XString& tag, const char* content)
{
    // The common way to add a child. The tag is trimmed, inner spaces become underscores, and the
    // outcome is checked: " first name " becomes first_name. A tag that is still no XML name adds
    // nothing and gives null. The child returned belongs to the tree, not to the caller.
    StringBuffer name = trimmed(tag);
    name.replaceChar(' ', '_');
    if (!acceptName(method, "tag", name.getString())) return nullptr;
    // Added without content at first; the setContent call that follows supplies it, with null
    // treated as "".
    TreeNode* child = m_node->addChildWithContent(name.getString(), nullptr);
    // An empty content still gives the child a content of its own.
    child->setContent(content != nullptr ? content : "");
    return child;
}

ClsXml* ClsXml::NewChild(XString& tag, XString& content)
{
    return runNoThrow<ClsXml*>(
        nullptr, [&] { return objectOn(newChild("NewChild", tag, content.getUtf8())); });
}

bool ClsXml::NewChild2(XString& tag, XString& content)
{
    // Makes no object for the child and just reports whether the tag was accepted.
    return runNoThrow(false,
                      [&] { return newChild("NewChild2", tag, content.getUtf8()) != nullptr; });
}

bool ClsXml::NewChildInt2(XString& tag, int value)
{
    return runNoThrow(false,
                      [&] { return newChild("NewChildInt2", tag, decimal(value)) != nullptr; });
}

bool ClsXml::setChildContent(const char* method, XString& tag, const char* value)
{
    // Replaces the content of the child found or, when there is none, creates it. The name check
    // is thus needed on the second path alone, since an existing child already has its tag.
    if (TreeNode* child = m_node->getChildWithTag(trimmed(tag).getString())) {
        child->setContent(value);
        return true;
    }
    return newChild(method, tag, value) != nullptr;
}

bool ClsXml::UpdateChildContent(XString& tag, XString& value)
{
    return runNoThrow(false,
                      [&] { return setChildContent("UpdateChildContent", tag, value.getUtf8()); });
}

bool ClsXml::UpdateChildContentInt(XString& tag, int value)
{
    return runNoThrow(
        false, [&] { return setChildContent("UpdateChildContentInt", tag, decimal(value)); });
}

bool ClsXml::AddToChildContent(XString& tag, int amount)
{
    return runNoThrow(false, [&] {
        TreeNode* child = m_node->getChildWithTag(tag.getUtf8());
        // A missing child counts as 0, so it is created with the amount itself as content.
        if (child == nullptr) return newChild("AddToChildContent", tag, decimal(amount)) != nullptr;
        int sum = 0;
        // With content 5 and amount 3 the child ends at 8. A sum outside the range of int gives
        // false and leaves the content unchanged.
        if (!addChecked(child->getContentInt(), amount, &sum)) return false;
        child->setContent(decimal(sum));
        return true;
    });
}

void ClsXml::AddToContent(int amount)
{
    runNoThrowVoid([&] {
        int sum = 0;
        // There is no result to report an overflow: in that case the content simply stays as it
        // is.
        if (addChecked(m_node->getContentInt(), amount, &sum)) m_node->setContent(decimal(sum));
    });
}

void ClsXml::AppendToContent(XString& text)
{
    runNoThrowVoid([&] { m_node->appendContent(text.getUtf8()); });
}

void ClsXml::RemoveChild(XString& tag)
{
    // Works on the children with this tag as a group, not on a first match; the tag is compared as
    // given.
    runNoThrowVoid([&] { m_node->removeChildrenWithTag(tag.getUtf8()); });
}

void ClsXml::RemoveChildByIndex(int index)
{
    runNoThrowVoid([&] { m_node->removeChildAt(index); });
}

void ClsXml::RemoveChildWithContent(XString& content)
{
    runNoThrowVoid([&] { m_node->removeChildrenWithContent(content.getUtf8()); });
}

void ClsXml::RemoveAllChildren()
{
    runNoThrowVoid([&] { m_node->removeAllChildren(); });
}

void ClsXml::RemoveFromTree()
{
    // The object stays on its node and its handle with it, so the detached part remains usable
    // through this object.
    runNoThrowVoid([&] { m_node->removeFromTree(); });
}

ClsXml* ClsXml::ExtractChildByIndex(int index)
{
    return runNoThrow<ClsXml*>(nullptr, [&] {
        TreeNode* child = m_node->getChild(index);
        // Tested before objectOn, because the child is also needed afterwards for the detaching.
        // An invalid index changes nothing.
        if (child == nullptr) return static_cast<ClsXml*>(nullptr);
        // The object's handle goes along with the child into its new document.
        ClsXml* object = objectOn(child);
        // Detached after the object has been created: if creating it fails, the child is still in
        // its old place.
        child->removeFromTree();
        return object;
    });
}

ClsXml* ClsXml::ExtractChildByName(XString& tag, XString& attrName, XString& attrValue)
{
    return runNoThrow<ClsXml*>(nullptr, [&] {
        const StringBuffer name = trimmed(tag);
        const StringBuffer attribute = trimmed(attrName);
        // Two ways to find the child: with an attribute name, by tag, attribute and value pattern;
        // without one, by tag alone, in which case attrValue is not looked at.
        TreeNode* found =
            attribute.getSize() != 0
                ? m_node->searchForAttribute(nullptr, name.getString(), attribute.getString(),
                                             attrValue.getUtf8())
                : m_node->getChildWithTag(name.getString());
        if (found == nullptr) return static_cast<ClsXml*>(nullptr);
        ClsXml* object = objectOn(found);
        // As in ExtractChildByIndex, the object comes first and the detaching second.
        found->removeFromTree();
        return object;
    });
}

bool ClsXml::AddChildTree(ClsXml* tree)
{
    if (tree == nullptr) return false;
    return runNoThrow(false, [&] {
        TreeNode* other = tree->m_node;
        // The other node is the root of this very tree. It cannot become a child inside itself, so
        // the tree is left alone and the call counts as done.
        if (other == m_node->getRoot()) return true;
        // A node has one parent, so it leaves its present place before it is added here. The other
        // object keeps pointing to the same node, now part of this tree.
        other->removeFromTree();
        // Refused when other holds this object's node: it then stays a document of its own.
        m_node->appendChild(other);
        return true;
    });
}

bool ClsXml::SwapNode(ClsXml* node)
{
    if (node == nullptr) return false;
    return runNoThrow(false, [&] {
        // Passed by reference, which is why a null argument is turned away above.
        m_node->swapNode(*node->m_node);
        return true;
    });
}

bool ClsXml::SwapTree(ClsXml* tree)
{
    if (tree == nullptr) return false;
    return runNoThrow(false, [&] { return m_node->swapTree(*tree->m_node); });
}

bool ClsXml::Copy(ClsXml* node)
{
    if (node == nullptr) return false;
    return runNoThrow(false, [&] {
        const TreeNode* other = node->m_node;
        // Copying a node onto itself would hand the setters pointers into the very data they
        // replace, so it ends here with nothing to do.
        if (other == m_node) return true;
        m_node->setTag(other->getTag());
        // The size goes along with the pointer, so the length is not left to a search for a NUL.
        // Tag, content and attributes are taken over; children on either side stay as they are.
        m_node->setContentBytes(other->getContent(), other->getContentSize());
        m_node->copyAttributesFrom(*other);
        return true;
    });
}

// ---- Sorting

void ClsXml::SortByTag(bool ascending)
{
    // Reorders the shared tree and not a view of it, so other objects on the same node see the new
    // order, and child indexes held from before may now mean other children.
    runNoThrowVoid([&] { m_node->sortByTag(ascending); });
}

void ClsXml::SortByContent(bool ascending)
{
    runNoThrowVoid([&] { m_node->sortByContent(ascending); });
}

void ClsXml::SortByAttribute(XString& attrName, bool ascending)
{
    // The attribute name is used as given, without trimming.
    runNoThrowVoid([&] { m_node->sortByAttribute(attrName.getUtf8(), ascending); });
}

void ClsXml::SortRecordsByContent(XString& sortTag, bool ascending)
{
    runNoThrowVoid([&] { m_node->sortRecordsByContent(sortTag.getUtf8(), ascending); });
}

void ClsXml::SortRecordsByAttribute(XString& sortTag, XString& attrName, bool ascending)
{
    runNoThrowVoid(
        [&] { m_node->sortRecordsByAttribute(sortTag.getUtf8(), attrName.getUtf8(), ascending); });
}

// ---- Attributes

bool ClsXml::GetAttributeName(int index, XString& out)
{
    return runNoThrow(false, [&] {
        StringBuffer name;
        // The range is tested here because getAttributeName returns nothing; for an index out of
        // range name stays empty and so does out.
        const bool found = index >= 0 && index < m_node->getNumAttributes();
        m_node->getAttributeName(index, name);
        out.setFromUtf8(name.getString());
        return found;
    });
}

bool ClsXml::GetAttributeValue(int index, XString& out)
{
    return runNoThrow(false, [&] {
        StringBuffer value;
        // False means the index is out of range; an attribute with an empty value gives true.
        const bool found = m_node->getAttributeValue(index, value);
        out.setFromUtf8(value.getString());
        return found;
    });
}

int ClsXml::GetAttributeValueInt(int index)
{
    return runNoThrow(0, [&] {
        StringBuffer value;
        // An index out of range gives 0, which cannot be told from a stored 0 by the result alone.
        return m_node->getAttributeValue(index, value) ? decimalValue(value) : 0;
    });
}

bool ClsXml::GetAttrValue(XString& name, XString& out)
{
    return runNoThrow(false, [&] {
        StringBuffer value;
        // The name is trimmed here, while the overload taking a plain C string passes its name on
        // unchanged.
        const bool found = m_node->getAttributeValueByName(trimmed(name).getString(), value);
        out.setFromUtf8(value.getString());
        return found;
    });
}

int ClsXml::GetAttrValueInt(XString& name)
{
    // The trimmed copy outlives the call, as a temporary lasts to the end of the full expression.
    return runNoThrow(0, [&] { return GetAttrValueI(trimmed(name).getString()); });
}

bool ClsXml::GetAttrValue(const char* name, StringBuffer& out)
{
    return runNoThrow(false, [&] { return m_node->getAttributeValueByName(name, out); });
}

int ClsXml::GetAttrValueI(const char* name)
{
    return runNoThrow(0, [&] {
        StringBuffer value;
        // Both a missing attribute and a value of 0 give 0; HasAttribute tells them apart.
        return m_node->getAttributeValueByName(name, value) ? decimalValue(value) : 0;
    });
}

bool ClsXml::HasAttribute(XString& name)
{
    return runNoThrow(false, [&] { return m_node->hasAttribute(trimmed(name).getString()); });
}

bool ClsXml::HasAttrWithValue(XString& name, XString& value)
{
    return runNoThrow(false, [&] {
        // Just the name is trimmed; blanks in the value count in the comparison.
        return m_node->hasAttributeWithValue(trimmed(name).getString(), value.getUtf8());
    });
}

bool ClsXml::addAttribute(const char* method, const StringBuffer& name, const char* value,
                          bool update)
{
    // The check comes before either path, so a refused name changes no attribute. Trimming is left
    // to the callers, which differ in this.
    if (!acceptName(method, "name", name.getString())) return false;
    if (update)
        m_node->updateAttribute(name.getString(), value);
    else
        m_node->addAttribute(name.getString(), value);
    return true;
}

bool ClsXml::AddAttribute(XString& name, XString& value)
{
    // Passes update as false, so an attribute already present under this name is not looked for
    // here.
    return runNoThrow(
        false, [&] { return addAttribute("AddAttribute", trimmed(name), value.getUtf8(), false); });
}

bool ClsXml::AddAttributeInt(XString& name, int value)
{
    return runNoThrow(false, [&] {
        return addAttribute("AddAttributeInt", trimmed(name), decimal(value), false);
    });
}

bool ClsXml::UpdateAttribute(XString& attrName, XString& attrValue)
{
    return runNoThrow(false, [&] {
        // The name is not trimmed on this path, so " id" fails the name check, whereas
        // AddAttribute would accept it as id.
        return addAttribute("UpdateAttribute", StringBuffer(attrName.getUtf8()),
                            attrValue.getUtf8(), true);
    });
}

bool ClsXml::UpdateAttributeInt(XString& attrName, int value)
{
    return runNoThrow(false, [&] {
        return addAttribute("UpdateAttributeInt", StringBuffer(attrName.getUtf8()), decimal(value),
                            true);
    });
}

bool ClsXml::AddOrUpdateAttribute(XString& name, XString& value)
{
    return runNoThrow(false, [&] {
        // Trimmed once and used for both the lookup and the write, so the two agree on the name.
        const StringBuffer attribute = trimmed(name);
        // Decides between the two paths of addAttribute: present leads to updateAttribute, absent
        // to a plain addition.
        const bool present = m_node->hasAttribute(attribute.getString());
        return addAttribute("AddOrUpdateAttribute", attribute, value.getUtf8(), present);
    });
}

bool ClsXml::AddOrUpdateAttributeI(XString& name, int value)
{
    return runNoThrow(false, [&] {
        const StringBuffer attribute = trimmed(name);
        const bool present = m_node->hasAttribute(attribute.getString());
        return addAttribute("AddOrUpdateAttributeI", attribute, decimal(value), present);
    });
}

bool ClsXml::AddToAttribute(XString& name, int amount)
{
    return runNoThrow(false, [&] {
        const char* attribute = name.getUtf8();
        StringBuffer value;
        // In contrast to AddToChildContent, a missing attribute is not created: the result is
        // false and nothing changes.
        if (!m_node->getAttributeValueByName(attribute, value)) return false;
        int sum = 0;
        // With a value of 5 and an amount of -7 the attribute becomes -2. If the sum does not fit
        // in an int, the old value stays.
        if (!addChecked(decimalValue(value), amount, &sum)) return false;
        // No name check is needed, because the lookup above has shown that the attribute exists
        // under this name.
        m_node->updateAttribute(attribute, decimal(sum));
        return true;
    });
}

void ClsXml::RemoveAttribute(XString& name)
{
    // The name is trimmed first. There is no result, so use HasAttribute beforehand to learn
    // whether the attribute was there.
    runNoThrowVoid([&] { m_node->removeAttribute(trimmed(name).getString()); });
}

void ClsXml::RemoveAllAttributes()
{
    runNoThrowVoid([&] { m_node->removeAllAttributes(); });
}

} // namespace varnock
