// The response holder of an IMAP command: only the last line can be the tagged status line, so
// literal bytes that begin with the tag never pass for it.
#include <varnock/mail/ImapResultSet.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace varnock;

TEST(ImapResultSet, OnlyTheLastLineIsTheTaggedStatus)
{
    struct Case {
        std::vector<std::string> lines;
        bool tagged;
        bool ok;
    } cases[] = {
        {{"* 1 EXISTS\r\n", "aaab OK done\r\n"}, true, true},
        {{"aaab ok\r\n"}, true, true},
        {{"aaab NO [TRYCREATE] no such mailbox\r\n"}, true, false},
        {{"aaab BAD\r\n"}, true, false},
        // A literal line that begins with the tag, and no tagged line after it.
        {{"* 1 FETCH (BODY[] {14}\r\n", "aaab OK fake\r\n", ")\r\n"}, false, false},
        {{"aaabOK\r\n"}, false, false},
        {{"aaab OKAY\r\n"}, true, false},
        {{}, false, false},
    };
    for (const Case& c : cases) {
        ImapResultSet rs;
        rs.setTag("aaab");
        rs.setCommand("FETCH");
        for (const std::string& l : c.lines) {
            StringBuffer sb;
            sb.append(l.c_str());
            rs.getArray().push_back(sb);
        }
        EXPECT_EQ(rs.getTaggedResponse() != nullptr, c.tagged) << (c.lines.empty() ? "" : c.lines.back());
        EXPECT_EQ(rs.isOK(), c.ok) << (c.lines.empty() ? "" : c.lines.back());
    }
}
