#pragma once
// XmlParser: the lenient XML reader behind TreeNode::parse and its relatives.
//
// What it accepts. It never rejects a document: any closing tag closes the innermost open
// element whatever its name, elements still open at the end are closed, text outside elements
// and constructs it does not know are skipped, comments are dropped. Of the entities it decodes
// only the five XML ones (&lt; &gt; &amp; &quot; &apos;), once, as each text run or attribute
// value is read; every other reference stays in the text as written, except that attribute
// values are normalized as XML reads them: a raw tab, line feed or carriage return is a space
// (a CR LF pair one space), and "&#9;", "&#10;" and "&#13;" (what the serializer writes for
// those characters) are the characters. With several outermost elements the last one is the
// result (the declaration and stylesheet instructions go to the first one completed). Text and
// CDATA sections that follow each other without markup between them form one run, so text
// after a CDATA section is kept and nothing is lost at the joins; runs separated by child
// elements are joined with one space. With autoTrim, white space at both ends of a run goes (the
// data of a CDATA section is never trimmed), and a run of only white space adds nothing in
// either mode. It logs three problems: "Unclosed comment" (the parse stops there), "Failed to
// parse DTD" and "Error in closing tag" (with "error_tag").
//
// The DOCTYPE and processing instructions other than the declaration and stylesheets are kept as
// text, written back before the root; only what can be written back well-formed is kept. The
// DOCTYPE ends at the '>' that balances its '<', with quoted literals, comments and instructions
// inside it passed over whole; its keyword is kept in capitals. It is kept only when XML would
// read it (a name, an external identifier, an internal subset of markup declarations, parameter
// entity references, comments and instructions; inside a declaration only its literals are
// checked); one that is not, one after the first and an unbalanced one are dropped with "Failed
// to parse DTD". An instruction whose target is not a name, or is "xml" outside the
// declaration, is dropped.
//
// Design. One forward pass over a private copy of the text, which becomes the new tree's arena
// (TreeArena.h): tags, contents and attribute values are slices of that copy, decoded, cut and
// NUL-terminated in place (decoding only shortens, so the write position never passes the read
// position). A content joined from runs that child elements separate grows on the heap while its
// element is open and moves into the arena in one piece when the element closes, so that the
// finished tree holds arena memory only. Nodes come from the arena; a closed element gets its
// child array from the arena in one piece, built from a scratch stack that holds the children
// of the open elements, each child already knowing its position in it. The open elements are an
// explicit stack, never the call stack, so nesting depth costs memory only.
//
// Invariants of the pass:
//   - the copy ends with a NUL at `end` (the first NUL of the text, where the text ends),
//     followed by kScanPadding zero bytes, so that a sixteen-byte load at any position up to
//     `end` stays inside the block; the scans that load so stop at that NUL;
//   - a NUL is written only at a position the pass has already consumed and never reads again;
//   - every object cut from the arena is counted in m_uncounted until it is handed to the
//     arena's live count, which happens before anything is deleted.

#include <varnock/foundation/StringBuffer.h>
#include <varnock/platform/Types.h>
#include <varnock/xml/AttributeSet.h>

#include <memory>
#include <vector>

namespace varnock {

class LogBase;
class ProgressMonitor;
class TreeArena;
class TreeNode;

class XmlParser {
public:
    XmlParser(LogBase* log, ProgressMonitor* progress, bool autoTrim);
    ~XmlParser();
    XmlParser(const XmlParser&) = delete;
    XmlParser& operator=(const XmlParser&) = delete;

    // Bytes a block handed to parse holds beyond its text and the text's NUL.
    static constexpr u32 kScanPadding = 16;

    // Parses the malloc'ed block (length bytes without a NUL among them, room for
    // 1 + kScanPadding more), which the parser takes over in every case. Returns the root of the
    // new document (the caller owns it) or null.
    TreeNode* parse(char* mallocText, u32 length);

    // Reads processing-instruction pseudo-attributes at p into node (copies, not slices);
    // returns the position after them (past the '>' when there is one).
    static const char* readPiAttributes(const char* p, const char* end, TreeNode* node);

private:
    struct Frame {
        TreeNode* node;
        size_t firstChild; // index into m_children of this element's first child
    };

    // The steps of the pass. The ones taken for every element are inline (defined in the
    // source only), so that the pass compiles to one function.
    inline char* markup(char* p);
    char* comment(char* p);
    char* doctype(char* p);
    char* skipDoctypeText(char* q);
    char* processingInstruction(char* p);
    inline char* closingTag(char* p);
    inline char* openingTag(char* p);
    inline char* attributes(char* p, bool& empty);
    inline char* textRun(char* p);
    inline void addRun(TreeNode* node, char* run, u32 leading, u32 length, bool cdata);

    inline TreeNode* newElement(char* tag, u32 tagLength);
    inline void closeCurrent();
    void complete(TreeNode* root);
    void finish();
    void discardOpen();
    void flushLive();
    void logError(const char* text);

    LogBase* m_log;
    ProgressMonitor* m_progress;
    bool m_autoTrim;
    bool m_replaceDuplicates = false;

    TreeArena* m_arena = nullptr;
    char* m_text = nullptr;
    char* m_end = nullptr;
    size_t m_uncounted = 0;

    std::vector<Frame> m_open;
    std::vector<TreeNode*> m_children;
    std::vector<AttributeSet::Record> m_records;
    TreeNode* m_completed = nullptr;
    std::unique_ptr<TreeNode> m_pendingDeclaration;
    std::vector<std::unique_ptr<TreeNode>> m_pendingProlog;
    StringBuffer m_doctype;
    // Whether a DOCTYPE was kept: a document has at most one.
    bool m_haveDoctype = false;
};

} // namespace varnock
