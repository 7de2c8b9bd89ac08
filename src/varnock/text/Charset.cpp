// The charset name tables are fixed in the program. Two tables hold them: the canonical name of
// every code page that has one (sorted by number, searched by bisection), and the further
// accepted names. The name lookup is a sorted index of every accepted name in normalised form,
// built once on first use.
#include <varnock/text/Charset.h>

#include <varnock/platform/CodePages.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace varnock {

namespace {

// One row serves both directions: findCanonical looks the code page up to give the name it is
// written with, and NameIndex takes the name for reading when readsBack is set.
struct CanonicalName {
    // The bisection key of findCanonical: the rows must ascend by it without repeats, or some code
    // pages would no longer be found.
    int codePage;
    // The spelling handed out, underscores included: 932 is written "shift_jis", while NameIndex
    // holds the same name as "shift-jis".
    const char* name;
    // False where another code page owns the name on reading ("euc-jp" reads as 51932,
    // "iso-2022-jp" as 50220).
    bool readsBack;
};

// Ascending by code page.
constexpr CanonicalName kCanonical[] = {
    {37, "ibm037", true},
    {437, "ibm437", true},
    {500, "ibm500", true},
    {708, "asmo-708", true},
    {720, "dos-720", true},
    {737, "ibm737", true},
    {775, "ibm775", true},
    {850, "ibm850", true},
    {852, "ibm852", true},
    {855, "ibm855", true},
    {857, "ibm857", true},
    {858, "ibm00858", true},
    {860, "ibm860", true},
    {861, "ibm861", true},
    {862, "dos-862", true},
    {863, "ibm863", true},
    {864, "ibm864", true},
    {865, "ibm865", true},
    {866, "cp866", true},
    {869, "ibm869", true},
    {870, "ibm870", true},
    {874, "windows-874", true},
    {875, "cp875", true},
    {932, "shift_jis", true},
    {936, "gb2312", true},
    {949, "ks_c_5601-1987", true},
    {950, "big5", true},
    {1026, "ibm1026", true},
    {1047, "ibm01047", true},
    {1140, "ibm01140", true},
    {1141, "ibm01141", true},
    {1142, "ibm01142", true},
    {1143, "ibm01143", true},
    {1144, "ibm01144", true},
    {1145, "ibm01145", true},
    {1146, "ibm01146", true},
    {1147, "ibm01147", true},
    {1148, "ibm01148", true},
    {1149, "ibm01149", true},
    {1200, "unicode", true},
    {1201, "unicodefffe", true},
    {1250, "windows-1250", true},
    {1251, "windows-1251", true},
    {1252, "windows-1252", true},
    {1253, "windows-1253", true},
    {1254, "windows-1254", true},
    {1255, "windows-1255", true},
    {1256, "windows-1256", true},
    {1257, "windows-1257", true},
    {1258, "windows-1258", true},
    {1361, "johab", true},
    {10000, "macintosh", true},
    {10001, "x-mac-japanese", true},
    {10002, "x-mac-chinesetrad", true},
    {10003, "x-mac-korean", true},
    {10004, "x-mac-arabic", true},
    {10005, "x-mac-hebrew", true},
    {10006, "x-mac-greek", true},
    {10007, "x-mac-cyrillic", true},
    {10008, "x-mac-chinesesimp", true},
    {10010, "x-mac-romanian", true},
    {10017, "x-mac-ukrainian", true},
    {10021, "x-mac-thai", true},
    {10029, "x-mac-ce", true},
    {10079, "x-mac-icelandic", true},
    {10081, "x-mac-turkish", true},
    {10082, "x-mac-croatian", true},
    {20000, "x-chinese-cns", true},
    {20001, "x-cp20001", true},
    {20002, "x-chinese-eten", true},
    {20003, "x-cp20003", true},
    {20004, "x-cp20004", true},
    {20005, "x-cp20005", true},
    {20105, "x-ia5", true},
    {20106, "x-ia5-german", true},
    {20107, "x-ia5-swedish", true},
    {20108, "x-ia5-norwegian", true},
    {20127, "us-ascii", true},
    {20261, "x-cp20261", true},
    {20269, "x-cp20269", true},
    {20273, "ibm273", true},
    {20277, "ibm277", true},
    {20278, "ibm278", true},
    {20280, "ibm280", true},
    {20284, "ibm284", true},
    {20285, "ibm285", true},
    {20290, "ibm290", true},
    {20297, "ibm297", true},
    {20420, "ibm420", true},
    {20423, "ibm423", true},
    {20424, "ibm424", true},
    {20833, "x-ebcdic-koreanextended", true},
    {20838, "ibm-thai", true},
    {20866, "koi8-r", true},
    {20871, "ibm871", true},
    {20880, "ibm880", true},
    {20905, "ibm905", true},
    {20924, "ibm00924", true},
    {20932, "euc-jp", false},
    {20936, "x-cp20936", true},
    {20949, "x-cp20949", true},
    {21025, "cp1025", true},
    {21866, "koi8-u", true},
    {28591, "iso-8859-1", true},
    {28592, "iso-8859-2", true},
    {28593, "iso-8859-3", true},
    {28594, "iso-8859-4", true},
    {28595, "iso-8859-5", true},
    {28596, "iso-8859-6", true},
    {28597, "iso-8859-7", true},
    {28598, "iso-8859-8", true},
    {28599, "iso-8859-9", true},
    {28603, "iso-8859-13", true},
    {28605, "iso-8859-15", true},
    {29001, "x-europa", true},
    {38598, "iso-8859-8-i", true},
    {50220, "iso-2022-jp", true},
    {50221, "csiso2022jp", true},
    {50222, "iso-2022-jp", false},
    {50225, "iso-2022-kr", true},
    {50227, "x-cp50227", true},
    {51932, "euc-jp", true},
    {51936, "euc-cn", true},
    {51949, "euc-kr", true},
    {52936, "hz-gb-2312", true},
    {54936, "gb18030", true},
    {57002, "x-iscii-de", true},
    {57003, "x-iscii-be", true},
    {57004, "x-iscii-ta", true},
    {57005, "x-iscii-te", true},
    {57006, "x-iscii-as", true},
    {57007, "x-iscii-or", true},
    {57008, "x-iscii-ka", true},
    {57009, "x-iscii-ma", true},
    {57010, "x-iscii-gu", true},
    {57011, "x-iscii-pa", true},
    {65000, "utf-7", true},
    {65001, "utf-8", true},
    {65005, "utf-32", true},
    {65006, "utf-32be", true},
};
// Catches a row lost or added by accident, so a deliberate change to the table must change this
// count too. It does not check the order of the rows, which the bisection also depends on.
static_assert(sizeof(kCanonical) / sizeof(kCanonical[0]) == 140, "code pages with a name");

// A name taken on reading but not handed out by codePageToName, which draws on kCanonical alone.
// "latin1" leads to 28591, and 28591 is written as "iso-8859-1".
struct AcceptedName {
    // Must be in lower case here: NameIndex::add turns "_" into "-" but leaves capitals alone, and
    // a looked-up name has none, so an entry with a capital would never match.
    const char* name;
    // Must not be 0, since NameIndex::find returns 0 for a name it does not hold.
    int codePage;
};

// The further names, already in normalised form (lower case, "-" for "_"). The last group
// reaches code pages that have no canonical name.
constexpr AcceptedName kAliases[] = {
    {"cp037", 37},
    {"csibm037", 37},
    {"ebcdic", 37},
    {"ebcdic-cp-ca", 37},
    {"ebcdic-cp-nl", 37},
    {"ebcdic-cp-us", 37},
    {"ebcdic-cp-wt", 37},
    {"cp437", 437},
    {"cspc8codepage437", 437},
    {"cp500", 500},
    {"csibm500", 500},
    {"ebcdic-cp-be", 500},
    {"ebcdic-cp-ch", 500},
    {"cp850", 850},
    {"cp852", 852},
    {"cp855", 855},
    {"cp857", 857},
    {"cp00858", 858},
    {"cp858", 858},
    {"ccsid00858", 858},
    {"cp860", 860},
    {"cp861", 861},
    {"ibm862", 862},
    {"cp862", 862},
    {"cp863", 863},
    {"cp864", 864},
    {"cp865", 865},
    {"ibm866", 866},
    {"cp869", 869},
    {"cp870", 870},
    {"csibm870", 870},
    {"ebcdic-cp-roece", 870},
    {"ebcdic-cp-yu", 870},
    {"iso-8859-11", 874},
    {"dos-874", 874},
    {"tis-620", 874},
    {"x-sjis", 932},
    {"csshiftjis", 932},
    {"cswindows31j", 932},
    {"ms-kanji", 932},
    {"sjis", 932},
    {"x-ms-cp932", 932},
    {"iso-ir-58", 936},
    {"csgb2312", 936},
    {"csgb231280", 936},
    {"csiso58gb231280", 936},
    {"chinese", 936},
    {"cn-gb", 936},
    {"gb2312-80", 936},
    {"gbk", 936},
    {"gb-2312-80", 936},
    {"iso-ir-149", 949},
    {"csksc56011987", 949},
    {"korean", 949},
    {"ks-c-5601", 949},
    {"ks-c5601", 949},
    {"ksc5601", 949},
    {"ksc-5601", 949},
    {"ks-c-5601-1989", 949},
    {"x-x-big5", 950},
    {"big5-hkscs", 950},
    {"csbig5", 950},
    {"cn-big5", 950},
    {"cp1026", 1026},
    {"csibm1026", 1026},
    {"cp01140", 1140},
    {"ccsid01140", 1140},
    {"ebcdic-us-37+euro", 1140},
    {"cp01141", 1141},
    {"ccsid01141", 1141},
    {"ebcdic-de-273+euro", 1141},
    {"cp01142", 1142},
    {"ccsid01142", 1142},
    {"ebcdic-dk-277+euro", 1142},
    {"ebcdic-no-277+euro", 1142},
    {"cp01143", 1143},
    {"ccsid01143", 1143},
    {"ebcdic-fi-278+euro", 1143},
    {"ebcdic-se-278+euro", 1143},
    {"cp01144", 1144},
    {"ccsid01144", 1144},
    {"ebcdic-it-280+euro", 1144},
    {"cp01145", 1145},
    {"ccsid01145", 1145},
    {"ebcdic-es-284+euro", 1145},
    {"cp01146", 1146},
    {"ccsid01146", 1146},
    {"ebcdic-gb-285+euro", 1146},
    {"cp01147", 1147},
    {"ccsid01147", 1147},
    {"ebcdic-fr-297+euro", 1147},
    {"cp01148", 1148},
    {"ccsid01148", 1148},
    {"cp01149", 1149},
    {"ccsid01149", 1149},
    {"ebcdic-is-871+euro", 1149},
    {"iso-10646-ucs-2", 1200},
    {"utf-16", 1200},
    {"ucs-2", 1200},
    {"utf-16le", 1200},
    {"utf-16be", 1201},
    {"x-cp1250", 1250},
    {"x-cp1251", 1251},
    {"x-ansi", 1252},
    {"cp1256", 1256},
    {"macroman", 10000},
    {"macjapanese", 10001},
    {"macchinesetrad", 10002},
    {"mackorean", 10003},
    {"macarabic", 10004},
    {"machebrew", 10005},
    {"macgreek", 10006},
    {"maccyrillic", 10007},
    {"macchinesesimp", 10008},
    {"maccentraleurope", 10029},
    {"macicelandic", 10079},
    {"macturkish", 10081},
    {"irv", 20105},
    {"din-66003", 20106},
    {"german", 20106},
    {"sen-850200-b", 20107},
    {"swedish", 20107},
    {"norwegian", 20108},
    {"ns-4551-1", 20108},
    {"iso-ir-6", 20127},
    {"iso646-us", 20127},
    {"iso-646.irv:1991", 20127},
    {"ibm367", 20127},
    {"cp367", 20127},
    {"csascii", 20127},
    {"ansi-x3.4-1968", 20127},
    {"ansi-x3.4-1986", 20127},
    {"ascii", 20127},
    {"cp273", 20273},
    {"csibm273", 20273},
    {"csibm277", 20277},
    {"ebcdic-cp-dk", 20277},
    {"ebcdic-cp-no", 20277},
    {"cp278", 20278},
    {"csibm278", 20278},
    {"ebcdic-cp-fi", 20278},
    {"ebcdic-cp-se", 20278},
    {"cp280", 20280},
    {"csibm280", 20280},
    {"ebcdic-cp-it", 20280},
    {"cp284", 20284},
    {"csibm284", 20284},
    {"ebcdic-cp-es", 20284},
    {"cp285", 20285},
    {"csibm285", 20285},
    {"ebcdic-cp-gb", 20285},
    {"cp290", 20290},
    {"csibm290", 20290},
    {"ebcdic-jp-kana", 20290},
    {"cp297", 20297},
    {"csibm297", 20297},
    {"ebcdic-cp-fr", 20297},
    {"cp420", 20420},
    {"csibm420", 20420},
    {"ebcdic-cp-ar1", 20420},
    {"cp423", 20423},
    {"csibm423", 20423},
    {"ebcdic-cp-gr", 20423},
    {"cp424", 20424},
    {"csibm424", 20424},
    {"ebcdic-cp-he", 20424},
    {"csibmthai", 20838},
    {"cskoi8r", 20866},
    {"koi", 20866},
    {"koi8", 20866},
    {"koi8r", 20866},
    {"cp871", 20871},
    {"csibm871", 20871},
    {"ebcdic-cp-is", 20871},
    {"cp880", 20880},
    {"csibm880", 20880},
    {"ebcdic-cyrillic", 20880},
    {"cp905", 20905},
    {"csibm905", 20905},
    {"ebcdic-cp-tr", 20905},
    {"cp00924", 20924},
    {"ccsid00924", 20924},
    {"ebcdic-latin9--euro", 20924},
    {"koi8-ru", 21866},
    {"iso-ir-100", 28591},
    {"iso-8859-1:1987", 28591},
    {"ibm819", 28591},
    {"cp819", 28591},
    {"csisolatin1", 28591},
    {"latin1", 28591},
    {"iso-ir-101", 28592},
    {"iso-8859-2:1987", 28592},
    {"csisolatin2", 28592},
    {"latin2", 28592},
    {"iso-ir-109", 28593},
    {"iso-8859-3:1988", 28593},
    {"csisolatin3", 28593},
    {"latin3", 28593},
    {"iso-ir-110", 28594},
    {"iso-8859-4:1988", 28594},
    {"csisolatin4", 28594},
    {"latin4", 28594},
    {"iso-ir-144", 28595},
    {"iso-8859-5:1988", 28595},
    {"csisolatincyrillic", 28595},
    {"cyrillic", 28595},
    {"iso-ir-127", 28596},
    {"iso-8859-6:1987", 28596},
    {"csisolatinarabic", 28596},
    {"ecma-114", 28596},
    {"arabic", 28596},
    {"iso-ir-126", 28597},
    {"iso-8859-7:1987", 28597},
    {"csisolatingreek", 28597},
    {"ecma-118", 28597},
    {"elot-928", 28597},
    {"greek", 28597},
    {"greek8", 28597},
    {"iso-8859-8 visual", 28598},
    {"iso-ir-138", 28598},
    {"iso-8859-8:1988", 28598},
    {"csisolatinhebrew", 28598},
    {"hebrew", 28598},
    {"logical", 28598},
    {"visual", 28598},
    {"iso-ir-148", 28599},
    {"iso-8859-9:1989", 28599},
    {"csisolatin5", 28599},
    {"latin5", 28599},
    {"csisolatin9", 28605},
    {"latin9", 28605},
    {"iso-2022-jp-1", 50221},
    {"iso-2022-jp-2", 50222},
    {"iso-2022-kr-7", 50225},
    {"iso-2022-kr-7bit", 50225},
    {"csiso2022kr", 50225},
    {"cp50227", 50227},
    {"iso-2022-jpeuc", 51932},
    {"x-euc", 51932},
    {"x-euc-jp", 51932},
    {"cseucpkdfmtjapanese", 51932},
    {"x-euc-cn", 51936},
    {"iso-2022-kr-8", 51949},
    {"iso-2022-kr-8bit", 51949},
    {"cseuckr", 51949},
    {"gb18030-2000", 54936},
    {"unicode-1-1-utf-7", 65000},
    {"unicode-2-0-utf-7", 65000},
    {"x-unicode-1-1-utf-7", 65000},
    {"x-unicode-2-0-utf-7", 65000},
    {"csunicode11utf7", 65000},
    {"unicode-1-1-utf-8", 65001},
    {"unicode-2-0-utf-8", 65001},
    {"x-unicode-1-1-utf-8", 65001},
    {"x-unicode-2-0-utf-8", 65001},
    // Code pages reached only through these names.
    {"asmo-449", 709},
    {"asmo-449+", 709},
    {"x-cp21027", 21027},
    {"x-user-defined", 50000},
    {"cp930", 50930},
    {"x-ebcdic-japaneseanduscanada", 50931},
    {"cp933", 50933},
    {"cp935", 50935},
    {"cp937", 50937},
    {"cp939", 50939},
    {"euc-tw", 51950},
};

// Names that everyday tools (iconv, Python's codecs, other platforms' mail and web software) use
// for the same code pages and that the number forms below do not produce. Normalised form.
constexpr AcceptedName kEverydayNames[] = {
    {"windows-31j", 932},
    {"mskanji", 932},
    {"ms-kanji", 932},
    {"sjis-win", 932},
    {"sjis-open", 932},
    {"cswindows31j", 932},
    {"uhc", 949},
    {"unified-hangul", 949},
    {"ms-ansi", 1252},
    {"ms-ee", 1250},
    {"ms-cyrl", 1251},
    {"ms-greek", 1253},
    {"ms-turk", 1254},
    {"ms-hebr", 1255},
    {"ms-arab", 1256},
    {"winbaltrim", 1257},
    {"utf8", 65001},
    {"utf7", 65000},
    {"utf16", 1200},
    {"utf-16", 1200},
    {"utf16le", 1200},
    {"utf16be", 1201},
    {"utf32", 65005},
    {"utf32le", 65005},
    {"utf32be", 65006},
    {"ibm039", 37},
    {"cp-is", 861},
    {"cp-gr", 869},
    {"latin-1", 28591},
    {"iso8859-1", 28591},
    {"cspc850multilingual", 850},
    {"cspcp852", 852},
    {"cspc862latinhebrew", 862},
    {"utf-16-le", 1200},
    {"utf-16-be", 1201},
    {"unicodelittleunmarked", 1200},
    {"unicodebigunmarked", 1201},
};

// The prefixes that, followed by a code-page number, name that code page: "cp1251",
// "windows-1251", "win1251", "ms932", "ibm850", "x-cp1250", "CP-1252", and the number alone.
// Only numbers of code pages the tables know are taken, so "cp99999" stays unknown.
constexpr const char* kNumberPrefixes[] = {"",    "cp",   "cp-",   "windows-",  "windows",
                                           "win", "win-", "ms",    "ms-",       "x-cp",
                                           "ibm", "ibm-", "csibm", "x-windows-"};

// Longer than every accepted name: a longer normalised text cannot match.
constexpr size_t kMaxNameLength = 40;
// The shortest table names, such as "koi", "uhc" and "gbk", have three characters. The limit also
// applies to plain numbers: "37" is refused, while "037" and "cp37" both lead to code page 37.
constexpr size_t kMinNameLength = 3;

// Holds its own copy of the name, because the normalised text can differ from the literal in the
// tables.
struct IndexEntry {
    std::string name;
    int codePage;
};

// Every accepted name in normalised form, sorted for bisection; built on first use.
class NameIndex {
public:
    // The order of the steps matters: the names go in by precedence, the code pages are collected
    // from them, and only then are the names sorted and repeats dropped. After this nothing
    // changes the two vectors, so the searches can rely on their order.
    NameIndex()
    {
        // Without the readsBack test "euc-jp" would go in twice, for 20932 first and 51932 later,
        // and the removal of repeats below would keep 20932. Skipping the row also keeps 20932 out
        // of m_codePages, as no further name leads there, so "cp20932" is not accepted. 50222 is
        // skipped here too but comes in through "iso-2022-jp-2".
        for (const CanonicalName& c : kCanonical) {
            if (c.readsBack) add(c.name, c.codePage);
        }
        for (const AcceptedName& a : kAliases)
            add(a.name, a.codePage);
        // Added last, so a name that also stands in an earlier table keeps the earlier meaning.
        for (const AcceptedName& a : kEverydayNames)
            add(a.name, a.codePage);
        // Taken from the entries rather than from kCanonical, so that pages without a canonical
        // name count as known: 51950 is here because of "euc-tw", and "cp51950" is therefore
        // accepted as a number form.
        for (const IndexEntry& e : m_entries)
            m_codePages.push_back(e.codePage);
        // unique drops only neighbouring repeats and binary_search needs ascending values, so the
        // sort has to come before both.
        std::sort(m_codePages.begin(), m_codePages.end());
        m_codePages.erase(std::unique(m_codePages.begin(), m_codePages.end()), m_codePages.end());
        // The sort must be stable: equal names then stay in the order they were added, and unique
        // keeps the first of them. "utf-16", for example, is in both kAliases and kEverydayNames,
        // with 1200 in each, and ends up as one entry.
        std::stable_sort(m_entries.begin(), m_entries.end(),
                         [](const IndexEntry& a, const IndexEntry& b) { return a.name < b.name; });
        // Each name stands once in the tables; should one ever be repeated, the first stays.
        m_entries.erase(
            std::unique(m_entries.begin(), m_entries.end(),
                        [](const IndexEntry& a, const IndexEntry& b) { return a.name == b.name; }),
            m_entries.end());
    }

    // The key must already be in normalised form, since the comparison is byte by byte:
    // "shift-jis" is found, "Shift_JIS" is not. nameToCodePage does that work before calling.
    int find(std::string_view normalised) const
    {
        // Finds the first entry not below the key, which may be a different name or the end of the
        // list; hence both tests in the return.
        auto it = std::lower_bound(
            m_entries.begin(), m_entries.end(), normalised,
            [](const IndexEntry& e, std::string_view key) { return e.name < key; });
        return (it != m_entries.end() && it->name == normalised) ? it->codePage : 0;
    }

    // Counts the names left after repeats are dropped, so it can be less than the number of rows
    // in the tables.
    size_t size() const { return m_entries.size(); }
    // Does not check i; Charset::acceptedName tests the range before it calls this.
    const IndexEntry& at(size_t i) const { return m_entries[i]; }

    // Whether some accepted name leads to the code page.
    bool knowsCodePage(int codePage) const
    {
        return std::binary_search(m_codePages.begin(), m_codePages.end(), codePage);
    }

private:
    // Brings the underscores of canonical names into line with the form nameToCodePage builds:
    // "ks_c_5601-1987" is stored as "ks-c-5601-1987".
    void add(const char* name, int codePage)
    {
        std::string s(name);
        std::replace(s.begin(), s.end(), '_', '-');
        m_entries.push_back({std::move(s), codePage});
    }

    // Ascending by name with no name twice, once the constructor is done.
    std::vector<IndexEntry> m_entries;
    // The distinct code pages of the entries, ascending; the test for whether a number form such
    // as "cp1251" is accepted.
    std::vector<int> m_codePages;
};

// The one index shared by the lookups and the listing functions; the reference stays valid until
// the program's static objects are destroyed.
const NameIndex& nameIndex()
{
    // Built by the first call. C++ makes other threads wait while that call constructs it, and as
    // it is const afterwards, later reads need no lock.
    static const NameIndex index;
    return index;
}

// Returns a pointer into the constant table, which the caller does not free, or nullptr when the
// code page has no row.
const CanonicalName* findCanonical(int codePage)
{
    const CanonicalName* end = kCanonical + sizeof(kCanonical) / sizeof(kCanonical[0]);
    // Gives the first row whose number is not below the one sought. For 50000 that is the row of
    // 50220, so the equality test below turns it into nullptr.
    const CanonicalName* p = std::lower_bound(
        kCanonical, end, codePage, [](const CanonicalName& c, int cp) { return c.codePage < cp; });
    return (p != end && p->codePage == codePage) ? p : nullptr;
}

// Whole-text equality ignoring ASCII letter case.
bool equalsAsciiNoCase(const char* a, const char* b)
{
    // The end of a shorter text is a zero that differs from the other text's character, so the
    // loop returns false there and reads past neither end. Both pointers must be non-null.
    for (;; ++a, ++b) {
        char x = *a, y = *b;
        // Folding by hand covers A to Z alone and does not depend on the locale, as tolower would.
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
        if (x == 0) return true;
    }
}

// Used to trim the ends of a name only; a blank inside is kept, and the accepted name "iso-8859-8
// visual" needs it.
bool isNameBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The code page of a normalised name of the form prefix + number (kNumberPrefixes), when the
// tables know that code page; else 0. At most six digits, leading zeros allowed ("ibm00858").
int numberFormCodePage(std::string_view name, const NameIndex& index)
{
    // A prefix that does not fit the rest of the name just passes on to the next, so the order
    // does not affect the result. "win1251" is too long for the empty prefix, does not begin with
    // "windows", and matches at "win" with the digits "1251".
    for (const char* prefix : kNumberPrefixes) {
        const size_t n = std::strlen(prefix);
        // Requires at least one character after the prefix, so "win" alone is not a number form.
        if (name.size() <= n || name.compare(0, n, prefix) != 0) continue;
        const std::string_view digits = name.substr(n);
        // Six digits give at most 999999, so the sum below cannot overflow an int.
        if (digits.size() > 6) continue;
        int value = 0;
        bool allDigits = true;
        for (char c : digits) {
            if (c < '0' || c > '9') {
                allDigits = false;
                break;
            }
            // Leading zeros add nothing: the digits of "cp00932" give 0, 0, 9, 93 and then 932.
            value = value * 10 + (c - '0');
        }
        // Zero is ruled out because it is the result for no match. A number the index does not
        // know moves on to the next prefix rather than ending the search.
        if (allDigits && value != 0 && index.knowsCodePage(value)) return value;
    }
    return 0;
}

} // namespace

Charset::Charset() = default;

Charset::Charset(const Charset& other) : m_name(other.m_name), m_codePage(other.m_codePage) {}

Charset& Charset::operator=(const Charset& other)
{
    copyFrom(other);
    return *this;
}

Charset::~Charset() = default;

// The code page and the name are always taken over together, so the copy also keeps an empty name
// beside a code page that is known by alias only.
void Charset::copyFrom(const Charset& other)
{
    // Covers self-assignment for operator= as well, which has no test of its own.
    if (this == &other) return;
    m_codePage = other.m_codePage;
    m_name.setStringSb(other.m_name);
}

// The state for no charset: code page 0 and an empty name. The setters use it for input they do
// not recognise, so a failed set does not leave the earlier charset in place.
void Charset::clear()
{
    m_codePage = 0;
    m_name.clear();
}

// Accepts the code pages of kCanonical only. 51950 clears the object here, although
// setByName("euc-tw") sets it, while 20932 is accepted and named "euc-jp" even though that name
// reads back as 51932.
void Charset::setByCodePage(int codePage)
{
    const CanonicalName* c = findCanonical(codePage);
    if (!c) {
        clear();
        return;
    }
    m_codePage = codePage;
    m_name.setString(c->name);
}

void Charset::setByName(const char* name)
{
    // A null name leaves the charset as it was, unlike an unknown or empty one, which clears it.
    if (!name) return;
    // These two are compared exactly, case included, and ahead of the tables, where
    // "x-user-defined" stands for 50000: nameToCodePage returns that number, while here the same
    // text clears the charset.
    if (std::strcmp(name, "default") == 0 || std::strcmp(name, "x-user-defined") == 0) {
        clear();
        return;
    }
    // "ansi" and "oem" are not in the name tables, so they must be handled before the lookup,
    // which would answer 0. They are compared untrimmed: with a blank in front, "ansi" reaches the
    // lookup and clears the charset.
    if (equalsAsciiNoCase(name, "ansi")) {
        // Goes through setByCodePage, so if the platform reports a code page without a canonical
        // name the charset is cleared.
        setByCodePage(ansiCodePage());
        return;
    }
    if (equalsAsciiNoCase(name, "oem")) {
        setByCodePage(oemCodePage());
        return;
    }
    const int codePage = nameToCodePage(name);
    if (codePage == 0) {
        clear();
        return;
    }
    // The stored name is the canonical one, not the text passed in: "Latin1" gives 28591 and
    // "iso-8859-1".
    const CanonicalName* c = findCanonical(codePage);
    m_codePage = codePage;
    // The alias-only code pages keep an empty name.
    m_name.setString(c ? c->name : "");
}

// Decides by number alone, so it also answers for a code page with an empty name; a cleared
// charset (0) gives false.
bool Charset::isCjkThaiOrUnicode() const
{
    const int cp = m_codePage;
    // The first test takes in the 50000s and UTF-7 and UTF-8 (65000, 65001), and 901 to 999 holds
    // 932, 936, 949 and 950. 874 has to be named because it lies below that range.
    if (cp >= 50000 || cp == 874 || (cp >= 901 && cp <= 999) || (cp >= 20833 && cp <= 21999))
        return true;
    // Single code pages outside the ranges above: UTF-16 in both byte orders, Johab, and the
    // Macintosh pages for Japanese, traditional Chinese, Korean and Thai.
    switch (cp) {
    case 1200:
    case 1201:
    case 1361:
    case 10001:
    case 10002:
    case 10003:
    case 10021:
        return true;
    default:
        return false;
    }
}

// The name does not always lead back to the same number: 50222 gives "iso-2022-jp", which
// nameToCodePage reads as 50220.
bool Charset::codePageToName(int codePage, StringBuffer& out)
{
    // Cleared before the search, so on a false return out is empty and holds nothing from an
    // earlier call.
    out.clear();
    const CanonicalName* c = findCanonical(codePage);
    if (!c) return false;
    out.append(c->name);
    return true;
}

// Trims and normalises the name, looks it up whole, and then tries it as a prefix with a number. "
// Shift_JIS " becomes "shift-jis" and gives 932. Returns 0 for null and for a name that is not
// accepted.
int Charset::nameToCodePage(const char* name)
{
    if (!name) return 0;
    const char* begin = name;
    const char* end = name + std::strlen(name);
    while (begin < end && isNameBlank(*begin))
        ++begin;
    // The test against begin stops the loop on a text of blanks only, which then has length 0 and
    // is refused by the length check.
    while (end > begin && isNameBlank(end[-1]))
        --end;
    const size_t length = static_cast<size_t>(end - begin);
    // The upper limit also protects the copy below, whose buffer holds exactly kMaxNameLength
    // characters.
    if (length < kMinNameLength || length > kMaxNameLength) return 0;

    // Has no terminating zero, so that a name of 40 characters still fits; the length travels in
    // the string_view.
    char normalised[kMaxNameLength];
    for (size_t i = 0; i < length; ++i) {
        char c = begin[i];
        // Bytes other than A to Z and "_" are copied unchanged, so a name with non-ASCII letters
        // simply finds no match.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == '_') c = '-';
        normalised[i] = c;
    }
    const NameIndex& index = nameIndex();
    const std::string_view key(normalised, length);
    // The whole name goes first because some names carry a number that is not their code page:
    // "ibm273" means 20273 and "cp930" means 50930. As number forms they would fail, since 273 and
    // 930 are not known code pages.
    const int codePage = index.find(key);
    return codePage != 0 ? codePage : numberFormCodePage(key, index);
}

// Answers for table names and number forms. "ansi" and "oem" give false here, although setByName
// accepts them.
bool Charset::isKnownName(const char* name)
{
    return nameToCodePage(name) != 0;
}

// The upper bound for the i of acceptedName. Number forms such as "win1251" are accepted on
// reading but are not counted.
int Charset::acceptedNameCount()
{
    return int(nameIndex().size());
}

// Lists the index in ascending order of name, for i from 0 to acceptedNameCount() - 1. The names
// come in normalised form, so 932 appears as "shift-jis" and not as "shift_jis". When i is out of
// range the result is false, with an empty name and code page 0.
bool Charset::acceptedName(int i, StringBuffer& name, int& codePage)
{
    name.clear();
    codePage = 0;
    const NameIndex& index = nameIndex();
    // The sign is tested before the cast, which would turn a negative i into a huge size_t.
    if (i < 0 || size_t(i) >= index.size()) return false;
    name.append(index.at(size_t(i)).name.c_str());
    codePage = index.at(size_t(i)).codePage;
    return true;
}

} // namespace varnock
