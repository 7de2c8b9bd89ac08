// CHARSETS.md lists every charset name the library accepts, made from the name tables. This test
// makes the list again and fails when the file differs; VARNOCK_WRITE_CHARSETS_MD=1 rewrites it.

#include <varnock/foundation/StringBuffer.h>
#include <varnock/text/Charset.h>

#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace varnock;
using namespace varnock_test;

namespace {

// Walks the accepted names by index until acceptedName returns false and groups them by page. The
// map puts the rows in ascending page order and each row keeps the table's name order, so the same
// tables give the same text, which the byte comparison in the test needs.
std::string charsetList()
{
    std::map<int, std::vector<std::string>> byPage;
    StringBuffer name;
    int codePage = 0;
    for (int i = 0; Charset::acceptedName(i, name, codePage); ++i)
        byPage[codePage].push_back(name.getString());
    std::string out =
        "# Charset names\n\n"
        "Every name the library accepts for a charset (the `Charset` object's properties, MIME\n"
        "and XML charset parameters, files read in a named charset), by Windows code page. Names\n"
        "are matched without regard to case, with blanks around them ignored and `_` read as `-`.\n"
        "The canonical name is the one the library writes. Beside these names, a code-page number\n"
        "alone or after `cp`, `cp-`, `windows-`, `windows`, `win`, `win-`, `ms`, `ms-`, `x-cp`,\n"
        "`ibm`, `ibm-`, `csibm` or `x-windows-` names that code page when it is one of those\n"
        "below (`CP1251`, `win1251`, `ms932`, `IBM850`, `1252`).\n\n"
        "`shift_jis` is Windows code page 932 (Shift_JIS with the Windows extensions, also\n"
        "`windows-31j`), `gb2312` is 936 (GBK), `ks_c_5601-1987` is 949 (UHC), as on Windows.\n\n"
        "This file is made by `tests/text/CharsetNamesList_test.cpp` from the name tables\n"
        "(`VARNOCK_WRITE_CHARSETS_MD=1` rewrites it).\n\n"
        "| code page | canonical name | other accepted names |\n"
        "| --- | --- | --- |\n";
    for (const auto& [page, names] : byPage) {
        // Stays empty for a page that has aliases but no canonical name, such as 709. The row then
        // has a blank second cell and lists all its names in the third.
        StringBuffer canonical;
        Charset::codePageToName(page, canonical);
        std::string others;
        for (const std::string& n : names) {
            if (n == canonical.getString()) continue;
            // Matching reads `_` as `-`, so a table entry that is only the canonical name in that
            // form is no extra name: for shift_jis the entry "shift-jis" is left out.
            StringBuffer normalised(canonical.getString());
            normalised.replaceChar('_', '-');
            if (n == normalised.getString()) continue;
            if (!others.empty()) others += ", ";
            others += "`" + n + "`";
        }
        out += "| " + std::to_string(page) + " | " +
               (canonical.getSize() ? "`" + std::string(canonical.getString()) + "`" : "") + " | " +
               others + " |\n";
    }
    return out;
}

TEST(CharsetNamesList, CharsetsMdIsTheListOfTheNameTables)
{
    const std::string path = std::string(VARNOCK_TEST_DATA_DIR) + "/../../CHARSETS.md";
    const std::string expected = charsetList();
    // Only the first character is looked at. The write comes before the comparison, so a rewriting
    // run also checks that the file reads back as the expected text.
    if (const char* write = std::getenv("VARNOCK_WRITE_CHARSETS_MD"); write && *write == '1')
        writeFileBytes(path, expected);
    // Compared inside EXPECT_TRUE so that a failure prints the short message instead of both whole
    // texts.
    EXPECT_TRUE(readFileBytes(path) == expected)
        << "CHARSETS.md is out of date: run this test with VARNOCK_WRITE_CHARSETS_MD=1";
}

} // namespace
