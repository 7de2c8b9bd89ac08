#pragma once
// ClsXml: the facade of the public Xml object, a handle on one node of an XML document tree
// (TreeNode.h). Any number of objects may stand on nodes of one document; the document lives
// until the last of them lets go. Members that return an object create a new one on the node
// they found, which the caller owns and deletes (null when there is no such node); the members
// whose names end in "2" move this object instead and say whether they could.
//
// Strings cross as XString and reach the tree as UTF-8; results are set from the tree's UTF-8.
// LoadXml, LoadXmlFile, SaveXml and the content-coding members run the call frame (the log is
// cleared and names the member); the other members leave the log alone, except when they refuse
// a name: tag and attribute names given here must be XML Names (so that what the object writes
// is always well-formed XML), and a refused name is logged under the member's name.
//
// Handles: the object holds exactly one handle on its node. Moving takes a handle on the new
// node before it lets go of the old one; letting go deletes the document when no handle is left.
//
// One object, and every object on the same document, is used by one thread at a time.

#include <varnock/foundation/ClsBase.h>

namespace varnock {

class DataBuffer;
class StringBuffer;
class TreeNode;
class XString;

class ClsXml : public ClsBase {
public:
    // A new document whose root is tagged "unnamed".
    ClsXml();
    ~ClsXml() override;

    // A new object on the node (taking a handle on it); the caller owns the object.
    static ClsXml* createForNode(TreeNode* node);
    // Lets go of the document and starts a new one, as at construction.
    void Clear();

    // ---- Properties
    void get_Tag(XString& out);
    // Refused (tag unchanged, logged) unless the value is an XML Name.
    void put_Tag(XString& value);
    void get_Content(XString& out);
    void put_Content(XString& value);
    int get_ContentInt();
    void put_ContentInt(int value);
    bool get_Cdata();
    void put_Cdata(bool value);
    int get_NumChildren();
    int get_NumAttributes();
    // The document id of the node's document.
    int get_TreeId();
    void get_Version(XString& out);
    // The declaration's encoding, "" when none. Setting trims the value, removes spaces, CR, LF,
    // '<', '>' and '/', and creates a declaration when the document has none.
    void get_Encoding(XString& out);
    void put_Encoding(XString& value);
    // Whether the declaration says standalone="yes"; setting writes "yes" or "no".
    bool get_Standalone();
    void put_Standalone(bool value);

    // ---- Loading and saving
    // Parses the text (LoadXml trims text runs; LoadXml2 as asked) and moves to the new root.
    // False, with the object where it was, when the text holds no element.
    bool LoadXml(XString& xmlData);
    bool LoadXml2(XString& xmlData, bool autoTrim);
    // The same for a file, whose encoding is detected by byte-order mark or declaration.
    bool LoadXmlFile(XString& fileName);
    bool LoadXmlFile2(XString& fileName, bool autoTrim);
    // Writes this node's subtree (with the declaration when the node is a root) in the
    // document's declared encoding, UTF-8 when it declares none (a declaration saying so is then
    // added). UTF-16 and UTF-32 files begin with a byte-order mark, so that they load again.
    // Characters the encoding lacks go as character references. False, with no file written,
    // for an encoding that cannot be written or text that cannot be represented in it.
    bool SaveXml(XString& fileName);
    // The serialization of this node's subtree as UTF-8.
    bool GetXml(XString& out);
    // The same appended to a buffer, for other engines.
    bool GetXml(StringBuffer& out);
    // The UTF-8 text with its character references and HTML entity names decoded, as UTF-8
    // ("&nbsp;" and the spacing marks as blanks; see xmlentities::decodeToUtf8).
    static bool DecodeEntities(XString& text, XString& out);

    // ---- Navigation: a new object on the target, or null; the "2" forms move this object.
    ClsXml* FirstChild();
    bool FirstChild2();
    ClsXml* LastChild();
    bool LastChild2();
    ClsXml* NextSibling();
    bool NextSibling2();
    ClsXml* PreviousSibling();
    bool PreviousSibling2();
    ClsXml* GetParent();
    bool GetParent2();
    ClsXml* GetChild(int index);
    bool GetChild2(int index);
    ClsXml* GetRoot();
    bool GetRoot2();
    ClsXml* GetNthChildWithTag(XString& tag, int n);
    bool GetNthChildWithTag2(XString& tag, int n);
    ClsXml* FindChild(XString& tag);
    bool FindChild2(XString& tag);
    // Breadth-first from this node (included); after, when given, must be passed first.
    ClsXml* SearchForTag(ClsXml* after, XString& tag);
    bool SearchForTag2(ClsXml* after, XString& tag);
    ClsXml* SearchForContent(ClsXml* after, XString& tag, XString& contentPattern);
    bool SearchForContent2(ClsXml* after, XString& tag, XString& contentPattern);
    ClsXml* SearchAllForContent(ClsXml* after, XString& contentPattern);
    bool SearchAllForContent2(ClsXml* after, XString& contentPattern);
    ClsXml* SearchForAttribute(ClsXml* after, XString& tag, XString& attr, XString& valuePattern);
    bool SearchForAttribute2(ClsXml* after, XString& tag, XString& attr, XString& valuePattern);
    ClsXml* GetChildWithTag(XString& tag);
    // The first child with the tag, or a new child with it.
    ClsXml* FindOrAddNewChild(XString& tag);
    // This node or a following sibling whose first child with the tag has matching content.
    ClsXml* FindNextRecord(XString& tag, XString& contentPattern);
    // For other engines (UTF-8): the first child with the tag whose attribute matches the
    // pattern.
    ClsXml* GetChildWithAttr(const char* tag, const char* attrName, const char* pattern);

    // ---- Child queries
    bool GetChildTagByIndex(int index, XString& out);
    bool GetChildContentByIndex(int index, XString& out);
    bool GetChildContent(XString& tag, XString& out);
    int GetChildIntValue(XString& tag);
    int NumChildrenHavingTag(XString& tag);
    bool HasChildWithTag(XString& tag);
    bool HasChildWithContent(XString& content);
    bool HasChildWithTagAndContent(XString& tag, XString& content);
    bool ContentMatches(XString& pattern, bool caseSensitive);
    bool ChildContentMatches(XString& tag, XString& pattern, bool caseSensitive);
    // The contents of every node with the tag (breadth-first), separated by spaces; the
    // children of nodes whose tag is in skipTags ('|'-separated) are left out.
    bool AccumulateTagContent(XString& tag, XString& skipTags, XString& out);

    // ---- Editing children
    // A new last child (tag trimmed, spaces as '_'; refused unless an XML Name results).
    ClsXml* NewChild(XString& tag, XString& content);
    bool NewChild2(XString& tag, XString& content);
    bool NewChildInt2(XString& tag, int value);
    // The first child with the tag gets the content; without one, a new child is made.
    bool UpdateChildContent(XString& tag, XString& value);
    bool UpdateChildContentInt(XString& tag, int value);
    bool AddToChildContent(XString& tag, int amount);
    void AddToContent(int amount);
    void AppendToContent(XString& text);
    void RemoveChild(XString& tag);
    void RemoveChildByIndex(int index);
    void RemoveChildWithContent(XString& content);
    void RemoveAllChildren();
    // This node becomes the root of a new document; the object stays on it.
    void RemoveFromTree();
    ClsXml* ExtractChildByIndex(int index);
    ClsXml* ExtractChildByName(XString& tag, XString& attrName, XString& attrValue);
    // Moves the other object's node (and the objects on its subtree) under this node as its
    // last child.
    bool AddChildTree(ClsXml* tree);
    bool SwapNode(ClsXml* node);
    // False between a node and its own ancestor or descendant.
    bool SwapTree(ClsXml* tree);
    // This node takes the other's tag, content and attributes.
    bool Copy(ClsXml* node);

    // ---- Sorting the children
    void SortByTag(bool ascending);
    void SortByContent(bool ascending);
    void SortByAttribute(XString& attrName, bool ascending);
    void SortRecordsByContent(XString& sortTag, bool ascending);
    void SortRecordsByAttribute(XString& sortTag, XString& attrName, bool ascending);

    // ---- Attributes
    bool GetAttributeName(int index, XString& out);
    bool GetAttributeValue(int index, XString& out);
    int GetAttributeValueInt(int index);
    bool GetAttrValue(XString& name, XString& out);
    int GetAttrValueInt(XString& name);
    bool HasAttribute(XString& name);
    bool HasAttrWithValue(XString& name, XString& value);
    // Names are refused (false, logged) unless they are XML Names.
    bool AddAttribute(XString& name, XString& value);
    bool AddAttributeInt(XString& name, int value);
    bool UpdateAttribute(XString& attrName, XString& attrValue);
    bool UpdateAttributeInt(XString& attrName, int value);
    bool AddOrUpdateAttribute(XString& name, XString& value);
    bool AddOrUpdateAttributeI(XString& name, int value);
    bool AddToAttribute(XString& name, int amount);
    void RemoveAttribute(XString& name);
    void RemoveAllAttributes();
    // For other engines (UTF-8).
    bool GetAttrValue(const char* name, StringBuffer& out);
    int GetAttrValueI(const char* name);

    // ---- Content coding (defined in ClsXml_content.cpp)
    // The content becomes one RFC 2047 encoded word "=?" charset "?Q?" ... "?=" (or "?B?") of
    // the bytes, the charset label as given. False, with the content unchanged, for empty data or
    // an empty charset.
    bool QEncodeContent(XString& charset, DataBuffer& inData);
    bool BEncodeContent(XString& charset, DataBuffer& inData);
    // The content's bytes, with every encoded word in it replaced by its decoded bytes (no
    // charset conversion); an empty content gives no bytes.
    bool DecodeContent(DataBuffer& out);

    // ---- Binary, compressed and encrypted content
    // Binary data is carried as Base64 text (72-character lines, CRLF after each and at the end).
    // Its compressed form is the raw deflate data that an in-memory Zip holds for the bytes as
    // its one entry "data.dat" (zip/SingleEntryZip.h); its encrypted form is AES-128 CBC under
    // MD5 of the password (crypto/ClsAesInterop.h), which refuses an empty password. Storing
    // compresses first and encrypts second, reading decrypts first and restores second, so data
    // stored with both flags needs both (and the same password) to come back. A member that acts
    // on the content and finds it empty succeeds at once; a member that fails leaves the node's
    // content, children and CDATA flag as they were, and the log says why.
    //
    // Defined in zip/ClsXml_zip.cpp: the content becomes the Base64 text of the data, compressed
    // and then encrypted as asked; the CDATA flag is not changed.
    bool SetBinaryContent(DataBuffer& inData, bool zipFlag, bool encryptFlag, XString& password);
    // The same with the whole file's bytes.
    bool SetBinaryContentFromFile(XString& fileName, bool zipFlag, bool encryptFlag,
                                  XString& password);
    // The bytes the content stands for: Base64-decoded, then decrypted and restored as asked.
    // False, with no bytes, when any step fails (not Base64, a wrong password, data that does
    // not inflate); an empty content gives no bytes.
    bool GetBinaryContent(bool unzipFlag, bool decryptFlag, XString& password, DataBuffer& outData);
    // GetBinaryContent written as the whole file (created or replaced; the name as given).
    bool SaveBinaryContent(XString& fileName, bool unzipFlag, bool decryptFlag, XString& password);
    // The content becomes the Base64 text of its compressed form and the CDATA flag is set.
    bool ZipContent();
    // The content becomes the bytes its Base64 compressed form stands for; CDATA flag unchanged.
    bool UnzipContent();
    // The node's subtree as XML (this node's tag, attributes and content included) is
    // compressed into the content, as ZipContent does, and every child is taken out: a child on
    // which an object stands becomes a document of its own, the others are deleted. The node's
    // tag and attributes stay.
    bool ZipTree();
    // Restores what ZipTree stored: the content and the children come back (appended after any
    // children the node has now); the stored tag and attributes are dropped, since the node kept
    // its own. The text is parsed with trimming, so white space at the ends of contents goes.
    // The CDATA flag is not changed.
    bool UnzipTree();
    // Defined in crypto/ClsXml_crypt.cpp: the content becomes the Base64 text of its encryption
    // with the password; the CDATA flag is not changed.
    bool EncryptContent(XString& password);
    // The content becomes the decryption of the bytes its Base64 text stands for. A wrong
    // password is told by the padding it leaves (ClsAesInterop::decryptVerified) and fails the
    // call; about one wrong password in 256 goes unnoticed and gives bytes of noise.
    bool DecryptContent(XString& password);

    // ---- Fetching (ClsXml_fetch.cpp)
    // A new object on the root of the XML document fetched from the URL (UTF-8, trimmed), or
    // null; this object is not changed. Null and an empty URL are refused with a log text.
    ClsXml* HttpGet(const char* url);

    // The node the object stands on (never null), for engines working on the tree.
    TreeNode* getNode() const { return m_node; }

private:
    explicit ClsXml(TreeNode* node);
    void releaseNode();
    void moveTo(TreeNode* node);
    ClsXml* objectOn(TreeNode* node);
    bool moveIfFound(TreeNode* node);
    // Whether the name is an XML Name; when not, the log says so under the member's name.
    bool acceptName(const char* method, const char* kind, const char* name);
    TreeNode* newChild(const char* method, XString& tag, const char* content);
    bool setChildContent(const char* method, XString& tag, const char* value);
    bool addAttribute(const char* method, const StringBuffer& name, const char* value, bool update);
    bool loadFromText(XString& xmlData, bool autoTrim);
    bool loadFromFile(XString& fileName, bool autoTrim);
    bool encodeContentWord(XString& charset, DataBuffer& inData, bool base64);
    // ClsXml_content.cpp: the content becomes the Base64 text of the bytes; and the bytes the
    // content's Base64 text stands for (false, out empty, when it is not Base64).
    void setContentBase64(const DataBuffer& bytes);
    bool decodeContentBase64(DataBuffer& out);
    // crypto/ClsXml_crypt.cpp: the content encryption of the bytes with the password and its
    // reverse (which refuses what the password did not encrypt); false, with the reasons logged
    // and out empty, when they fail.
    bool encryptForContent(DataBuffer& in, XString& password, DataBuffer& out);
    bool decryptFromContent(const DataBuffer& in, XString& password, DataBuffer& out);
    // zip/ClsXml_zip.cpp: SetBinaryContent and GetBinaryContent inside their call frames.
    bool setBinaryContent(DataBuffer& data, bool zipFlag, bool encryptFlag, XString& password);
    bool getBinaryContent(bool unzipFlag, bool decryptFlag, XString& password, DataBuffer& out);

    TreeNode* m_node;
};

} // namespace varnock
