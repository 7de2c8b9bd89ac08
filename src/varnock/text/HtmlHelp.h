#pragma once
// HtmlHelp: the few edits of HTML text that charset handling needs: reading the charset a
// document declares in its META tags, taking such declarations out, adding one, and giving a
// fragment the html, head and body elements a declaration needs. Tags are found by name without
// regard to case; the text is 8-bit and is not otherwise parsed or repaired (that is the HTML
// layer's work). All static; every scan is one pass over the text.
#include <varnock/foundation/StringBuffer.h>

namespace varnock {

class HtmlHelp {
public:
    // Adds "<html>" and "</html>" around the text, "<head></head>" after the html tag and
    // "<body>" / "</body>" around what follows the head, each only when the text has no such
    // element. True when anything was added.
    static bool ensureHtmlHeadBody(StringBuffer& html);
    // ensureHtmlHeadBody, then a META tag http-equiv Content-Type with the content
    // "text/html;charset=" + the name right after the opening head tag. Characters of the name
    // that are special in an attribute are escaped.
    static void addCharsetMeta(StringBuffer& html, const char* charsetName);
    // Appends the charset declared by the first META tag that names one: the CHARSET= value in
    // the content of a content-type META tag, or the charset attribute of a META tag. Nothing
    // when there is none.
    static void getCharset(const char* html, StringBuffer& out);
    // Removes every META tag whose http-equiv is content-type (any case) and whose content
    // attribute is not empty.
    static void removeContentTypeMetas(StringBuffer& html);
};

} // namespace varnock
