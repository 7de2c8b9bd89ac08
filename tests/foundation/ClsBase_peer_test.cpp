/*
 * Feeds awkward method names, data names and values to a ClsBase facade and lets xmllint judge the
 * resulting XML. Every case is checked twice, as returned by get_LastErrorXml and as written by
 * SaveLastError, using numbered files in a temporary directory.
 */
#include <varnock/foundation/ClsBase.h>
#include <varnock/foundation/XString.h>

#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <string>

using namespace varnock;
using varnock_test::requirePeer;
using varnock_test::runCommand;
using varnock_test::TempDir;
using varnock_test::writeFileBytes;

namespace {

class SampleFacade : public ClsBase {
public:
    bool Fail(const char* method, const char* name, const char* value)
    {
        // The frame starts a new log, so it has to come before the log calls.
        CallFrame frame(*this, method);
        m_log.logError(value);
        m_log.logData(name, value);
        m_log.logInfo(value);
        return false;
    }
};

bool xmllintAccepts(const std::string& file, std::string* output)
{
    // The redirection puts xmllint's complaints into output. The path must not contain a single
    // quote.
    return runCommand("xmllint --noout '" + file + "' 2>&1", output) == 0;
}

TEST(ClsBasePeerTest, LastErrorXmlAndTheSavedLogAreWellFormed)
{
    ASSERT_TRUE(requirePeer("xmllint"));
    TempDir dir;
    struct Case {
        const char* method;
        const char* name;
        const char* value;
    };
    // Among the values, ]]> ends a CDATA section, \x01 is not an XML 1.0 character, \xe9 followed
    // by a blank is not UTF-8, and &nbsp; is undefined without a DTD.
    const Case cases[] = {
        {"ReadTextFile", "filename", "/tmp/a b.txt"},
        {"Bad Method", "with space", "</VarnockLog><injected/>"},
        {"x:y", "2digit", "a]]>b <![CDATA[c]]>"},
        {"", "", "caf\xe9 \x01\x02 \xc3"},
        {"Line", "ends", "one\ntwo\r\nthree\r"},
        {"Entities", "amp", "&amp; &nbsp; &#0; <!DOCTYPE x>"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SampleFacade facade;
        facade.Fail(c.method, c.name, c.value);

        XString xml;
        facade.get_LastErrorXml(xml);
        std::string fromGetter = dir.file("getter" + std::to_string(n) + ".xml");
        writeFileBytes(fromGetter, xml.getUtf8());
        std::string errors;
        EXPECT_TRUE(xmllintAccepts(fromGetter, &errors)) << c.value << "\n" << errors;

        std::string saved = dir.file("saved" + std::to_string(n) + ".xml");
        XString path;
        // SaveLastError has to trim these blanks, since xmllint opens the bare name.
        path.setFromUtf8((" " + saved + " ").c_str());
        ASSERT_TRUE(facade.SaveLastError(path));
        EXPECT_TRUE(xmllintAccepts(saved, &errors)) << c.value << "\n" << errors;
        ++n;
    }
}

} // namespace
