// Well-formed address lists read by this reader and by Python's email.utils.getaddresses, which
// serves as the oracle: same display names (decoded) and same bare addresses, in order.
#include <varnock/mime/Rfc822Address.h>

#include <support/TestEnv.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace varnock;
using namespace varnock_test;

TEST(Rfc822AddressPeer, AgreesWithPythonGetaddresses)
{
    ASSERT_TRUE(requirePeer("python3"));
    const std::vector<std::string> lists = {
        "John Doe <jdoe@machine.example>",
        "\"Joe Q. Public\" <john.q.public@example.com>",
        "Mary Smith <mary@x.test>, jdoe@example.org, Who? <one@y.test>",
        "<boss@nil.test>, \"Giant; \\\"Big\\\" Box\" <sysservices@example.net>",
        "\"Doe, Jane\" <jane@example.com>, bob@example.com",
        "A Group:Ed Jones <c@a.test>,joe@where.test,John <jdoe@one.test>;",
        "one@example.com,two@example.com,three@example.com",
        "=?utf-8?Q?J=C3=B6rg_M=C3=BCller?= <jm@example.de>, Ann <ann@example.com>",
        "first.last+tag@sub.example.co.uk",
        "\"O'Brien\" <ob@example.ie>",
    };
    TempDir dir;
    std::string input;
    for (const std::string& l : lists)
        input += l + "\n";
    writeFileBytes(dir.file("in.txt"), input);
    writeFileBytes(
        dir.file("oracle.py"),
        "import sys\n"
        "from email.utils import getaddresses\n"
        "from email.header import decode_header, make_header\n"
        "for line in open(sys.argv[1], encoding='utf-8'):\n"
        "    out = []\n"
        "    for name, addr in getaddresses([line.rstrip('\\n')]):\n"
        "        if not addr: continue\n"
        "        name = str(make_header(decode_header(name))) if '=?' in name else name\n"
        "        out.append(name + '\\x01' + addr)\n"
        "    sys.stdout.write('\\x02'.join(out) + '\\n')\n");
    std::string theirs;
    ASSERT_EQ(runCommand("python3 " + dir.file("oracle.py") + " " + dir.file("in.txt"), &theirs),
              0);

    size_t pos = 0;
    for (const std::string& l : lists) {
        const size_t eol = theirs.find('\n', pos);
        ASSERT_NE(eol, std::string::npos);
        const std::string expected = theirs.substr(pos, eol - pos);
        pos = eol + 1;
        OwnedPtrArray<Rfc822Address> out;
        Rfc822Address::parseAddressList(l.c_str(), out, false, nullptr);
        std::string ours;
        for (int i = 0; i < out.getSize(); ++i) {
            StringBuffer name;
            out.elementAt(i)->getNameDecoded(name);
            if (i) ours += '\x02';
            ours += std::string(name.getString()) + '\x01' + out.elementAt(i)->getAddressStr();
        }
        EXPECT_EQ(ours, expected) << l;
    }
}
