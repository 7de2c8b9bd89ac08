// The entry points of the XML parser (XmlParser.h): text in memory, bytes in memory, bytes of
// unknown encoding and files, and the detection that brings such bytes to UTF-8.

#include <varnock/xml/TreeNode.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/ParseEngine.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/platform/CodePageIds.h>
#include <varnock/text/Charset.h>
#include <varnock/text/EncodingConvert.h>
#include <varnock/xml/XmlParser.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>

#include <string.h>

namespace varnock {

namespace {

// The bytes a parse's block holds beyond its text: the NUL and the parser's padding.
constexpr u32 kBlockExtra = 1 + XmlParser::kScanPadding;

// A malloc'ed copy of the text up to its first NUL (at most n bytes), with room for the NUL and
// the padding the parser puts after it; *copied is the length copied. The text ends at its first
// NUL, and the copy finds it on the way.
char* copyForParse(const void* bytes, u32 n, u32* copied)
{
    if (n == 0xFFFFFFFFu) throw std::bad_alloc();
    char* block = static_cast<char*>(std::malloc(static_cast<size_t>(n) + kBlockExtra));
    if (block == nullptr) throw std::bad_alloc();
    const void* stop = n != 0 ? ::memccpy(block, bytes, 0, n) : nullptr;
    *copied = stop != nullptr ? static_cast<u32>(static_cast<const char*>(stop) - block - 1) : n;
    block[*copied] = 0;
    return block;
}

// The buffer's own block when it has room for the NUL and the padding (the buffer is left
// empty), else a copy.
char* takeForParse(DataBuffer& data, u32* n)
{
    *n = data.getSize();
    if (!data.isBorrowed() && data.getSize() <= 0xFFFFFFFFu - kBlockExtra &&
        data.ensureCapacity(data.getSize() + kBlockExtra) && data.getData2() != nullptr &&
        !data.isBorrowed()) {
        char* block = reinterpret_cast<char*>(data.getData2());
        data.releaseData();
        // The text ends at its first NUL.
        const void* nul = std::memchr(block, 0, *n);
        if (nul != nullptr) *n = static_cast<u32>(static_cast<const char*>(nul) - block);
        block[*n] = 0;
        return block;
    }
    return copyForParse(data.getData2(), data.getSize(), n);
}

TreeNode* runParser(char* block, u32 n, LogBase* log, ProgressMonitor* progress, bool autoTrim)
{
    XmlParser parser(log, progress, autoTrim);
    return parser.parse(block, n);
}

bool startsWithBytes(const DataBuffer& data, const char* bytes, u32 n)
{
    return data.getSize() >= n && std::memcmp(data.getData2(), bytes, n) == 0;
}

// Replaces the data, after its byte-order mark, with its conversion from the code page to
// UTF-8; the converter's verdict is not needed: what it produced is the best reading of the bytes
// there is.
void convertInPlace(DataBuffer& data, u32 markLength, int fromCodePage)
{
    data.removeHead(markLength);
    DataBuffer converted;
    EncodingConvert converter;
    converter.convert(fromCodePage, codepage::kUtf8, data.getData2(), data.getSize(), converted);
    data.takeBuffer(converted);
}

// The position of the first case-insensitive "<?xml" in the bytes, or -1.
long findDeclaration(const DataBuffer& data)
{
    const char* p = reinterpret_cast<const char*>(data.getData2());
    const u32 n = data.getSize();
    static const char kOpen[] = "<?xml";
    for (u32 i = 0; i + 5 <= n; ++i) {
        u32 j = 0;
        while (j < 5 && (p[i + j] | (j >= 2 ? 0x20 : 0)) == kOpen[j])
            ++j;
        if (j == 5) return static_cast<long>(i);
    }
    return -1;
}

// The encoding name of the declaration at pos (spaces removed, lower case), or "".
std::string declaredEncoding(const DataBuffer& data, long pos)
{
    const char* p = reinterpret_cast<const char*>(data.getData2());
    const u32 n = data.getSize();
    const void* gt = std::memchr(p + pos, '>', n - static_cast<u32>(pos));
    if (gt == nullptr) return std::string();
    std::string decl;
    for (const char* q = p + pos; q < static_cast<const char*>(gt); ++q) {
        if (*q == ' ') continue;
        decl.push_back(*q >= 'A' && *q <= 'Z' ? static_cast<char>(*q + 32) : *q);
    }
    size_t start = decl.find("encoding=\"");
    if (start == std::string::npos) start = decl.find("encoding='");
    if (start == std::string::npos) return std::string();
    start += 10;
    size_t stop = decl.find('"', start);
    if (stop == std::string::npos) stop = decl.find('\'', start);
    if (stop == std::string::npos) return std::string();
    return decl.substr(start, stop - start);
}

bool isUnicodeLabel(const StringBuffer& encoding)
{
    for (const char* name : {"utf-16", "ucs-2", "unicode", "utf-16le", "utf-16be", "utf-32",
                             "utf-32le", "utf-32be", "unicodefffe"})
        if (encoding.equalsIgnoreCase(name)) return true;
    return false;
}

} // namespace

bool TreeNode::parse(ParseEngine& engine, LogBase* log, ProgressMonitor* progress,
                     TreeNode** outRoot, bool autoTrim)
{
    if (outRoot == nullptr) return false;
    // The parse reads the cursor's whole text, from the beginning, wherever the cursor stands.
    const StringBuffer& text = engine.getText();
    u32 n = 0;
    char* block = copyForParse(text.getString(), text.getSize(), &n);
    *outRoot = runParser(block, n, log, progress, autoTrim);
    return true;
}

bool TreeNode::parseString(const StringBuffer& xml, LogBase* log, ProgressMonitor* progress,
                           TreeNode** outRoot, bool autoTrim)
{
    if (outRoot == nullptr) return false;
    u32 n = 0;
    char* block = copyForParse(xml.getString(), xml.getSize(), &n);
    *outRoot = runParser(block, n, log, progress, autoTrim);
    return true;
}

std::unique_ptr<TreeNode> TreeNode::parseString(const StringBuffer& xml, LogBase* log,
                                                bool autoTrim)
{
    TreeNode* root = nullptr;
    parseString(xml, log, nullptr, &root, autoTrim);
    return std::unique_ptr<TreeNode>(root);
}

bool TreeNode::parseDataBuffer(const DataBuffer& data, ProgressMonitor* progress, LogBase* log,
                               TreeNode** outRoot, bool autoTrim)
{
    if (outRoot == nullptr) return false;
    u32 n = 0;
    char* block = copyForParse(data.getData2(), data.getSize(), &n);
    *outRoot = runParser(block, n, log, progress, autoTrim);
    return true;
}

bool TreeNode::parseRawData(const DataBuffer& data, ProgressMonitor* progress, LogBase* log,
                            TreeNode** outRoot, bool autoTrim)
{
    if (outRoot == nullptr) return false;
    DataBuffer converted(data);
    if (!convertXmlToUtf8(converted, log)) {
        if (log != nullptr)
            log->logError("Failed to convert XML data to utf-8 internal representation");
        return false;
    }
    u32 n = 0;
    char* block = takeForParse(converted, &n);
    *outRoot = runParser(block, n, log, progress, autoTrim);
    return true;
}

bool TreeNode::loadXmlFileData(const char* utf8Path, DataBuffer& data, LogBase* log)
{
    if (!data.loadFileUtf8(utf8Path, log)) return false;
    return convertXmlToUtf8(data, log);
}

bool TreeNode::loadXmlFile(const char* utf8Path, LogBase* log, ProgressMonitor* progress,
                           TreeNode** outRoot, bool autoTrim)
{
    if (outRoot == nullptr) return false;
    DataBuffer data;
    if (!loadXmlFileData(utf8Path, data, log)) return false;
    u32 n = 0;
    char* block = takeForParse(data, &n);
    TreeNode* root = runParser(block, n, log, progress, autoTrim);
    *outRoot = root;
    if (root != nullptr) {
        // The tree holds UTF-8 now; a Unicode label would make a later save write the wrong form.
        StringBuffer encoding;
        bool found = false;
        root->getDocEncoding(encoding, found);
        if (found && isUnicodeLabel(encoding)) root->setDocEncoding("utf-8");
    }
    return true;
}

bool TreeNode::convertXmlToUtf8(DataBuffer& data, LogBase* /*log*/)
{
    if (data.getSize() == 0) return false;
    // Byte-order marks first; the UTF-32 ones before the UTF-16 ones they begin with.
    static const struct {
        const char* mark;
        u32 length;
        int codePage;
    } kMarks[] = {
        {"\xFF\xFE\x00\x00", 4, codepage::kUtf32Le},
        {"\x00\x00\xFE\xFF", 4, codepage::kUtf32Be},
        {"\xFF\xFE", 2, codepage::kUtf16Le},
        {"\xFE\xFF", 2, codepage::kUtf16Be},
    };
    for (const auto& m : kMarks) {
        if (startsWithBytes(data, m.mark, m.length)) {
            convertInPlace(data, m.length, m.codePage);
            return true;
        }
    }
    if (startsWithBytes(data, "\xEF\xBB\xBF", 3)) {
        data.removeHead(3);
        return true;
    }
    const long pos = findDeclaration(data);
    if (pos < 0) return true;
    const std::string name = declaredEncoding(data, pos);
    if (name.empty() || name == "utf-8" || !Charset::isKnownName(name.c_str())) return true;
    DataBuffer converted;
    EncodingConvert converter;
    converter.convertFromCharset(name.c_str(), codepage::kUtf8, data.getData2(), data.getSize(),
                                 converted);
    data.takeBuffer(converted);
    return true;
}

void TreeNode::parsePiAttributes(ParseEngine& engine, TreeNode* node, LogBase* /*log*/)
{
    if (node == nullptr) return;
    const char* text = engine.getText().getString();
    const char* end = text + engine.getText().getSize();
    const char* p = text + engine.getPosition();
    // The text of a StringBuffer ends at its NUL, which the reader relies on.
    const void* nul = std::memchr(p, 0, static_cast<size_t>(end - p));
    if (nul != nullptr) end = static_cast<const char*>(nul);
    p = XmlParser::readPiAttributes(p, end, node);
    engine.setPosition(static_cast<int>(p - text));
}

} // namespace varnock
