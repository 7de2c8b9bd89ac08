#pragma once
// Charset: one character set held as the pair (canonical name, Windows code-page number).
//
// Every place that names a charset (MIME parameters, XML declarations, META tags, properties,
// files read in a named charset) goes through the one fixed mapping here: names in, code-page
// numbers for the conversion engine, and back out the single canonical lower-case name the
// library writes. Names from outside are accepted in any letter case, with white space around
// them and with "_" in place of "-". Beside the registered names the lookup takes the forms
// everyday tools use for the same pages: a code-page number after "cp", "windows-", "win", "ms",
// "ibm", "x-cp" (or alone: "1251"), for the code pages the tables know, and names such as
// "windows-31j", "ms_kanji", "uhc", "ms-cyrl", "utf8".
//
// Invariant after every setter: either the code page is 0 and the name empty (no charset), or
// the code page is a known one and the name its canonical name; ten code pages are reachable only
// through aliases and keep an empty name.
//
// Whether a code page can actually be converted is the engine's business, not this class's.

#include <varnock/foundation/StringBuffer.h>
#include <varnock/text/ConvertState.h>

namespace varnock {

class Charset {
public:
    // No charset: empty name, code page 0.
    Charset();
    Charset(const Charset& other);
    Charset& operator=(const Charset& other);
    virtual ~Charset();

    // Copies the other's code page and name.
    void copyFrom(const Charset& other);
    // The canonical name, "" when none; the text written into charset= parameters.
    const char* getName() const { return m_name.getString(); }
    // The code page, 0 for no charset.
    int getCodePage() const { return m_codePage; }
    // Back to no charset.
    void clear();

    // Stores the code page and its canonical name when the code page has one; otherwise the
    // object becomes no charset.
    void setByCodePage(int codePage);
    // Null changes nothing. Exactly "default" or "x-user-defined" (byte for byte) give no
    // charset; "ansi" / "oem" in any case take the process's ANSI / OEM code page; any other
    // accepted name sets its code page and canonical name; an unknown name gives no charset.
    void setByName(const char* name);

    // True for the CJK, Thai and Unicode code pages (50000 and above, 874, 901-999,
    // 20833-21999, 1200, 1201, 1361, 10001, 10002, 10003, 10021); false for the others and 0.
    bool isCjkThaiOrUnicode() const;

    // Empties out; for a code page with a canonical name appends that name and returns true.
    static bool codePageToName(int codePage, StringBuffer& out);
    // The code page of an accepted name (trimmed of blanks, CR and LF, case-folded, "_" read as
    // "-"); 0 for null, a name of fewer than three characters, or an unknown name.
    static int nameToCodePage(const char* name);
    // Whether nameToCodePage gives a code page other than 0.
    static bool isKnownName(const char* name);
    // The accepted names in their normalised form (lower case, "-" for "_"), sorted: the count,
    // and name i with its code page (false past the end). The number forms are not listed.
    static int acceptedNameCount();
    static bool acceptedName(int i, StringBuffer& name, int& codePage);

private:
    StringBuffer m_name;
    int m_codePage = 0;
};

} // namespace varnock
