// Common mistakes with the Xml object each leave one log line that says what happened: loading a
// file (or text) that holds no XML, and saving after such a failed load, which writes only the
// empty root a new object has.

#include "support/BufferText.h"
#include "support/TestEnv.h"

#include "support/LogText.h"
#include <varnock/foundation/XString.h>
#include <varnock/xml/ClsXml.h>

#include <gtest/gtest.h>

#include <string>

using namespace varnock;
using namespace varnock_test;

namespace {

TEST(ClsXmlMistakes, LoadingSomethingThatIsNotXmlSaysSo)
{
    TempDir dir;
    // The start of an executable: bytes no XML text holds.
    static const char kBinary[] = "\x7f"
                                  "ELF\x02\x01\x01\0\0\0\x90\x91";
    writeFileBytes(dir.file("binary.dat"), std::string(kBinary, sizeof kBinary - 1));
    ClsXml xml;
    XString path = xstr(dir.file("binary.dat")), notXml = xstr("just some words");
    EXPECT_FALSE(xml.LoadXmlFile(path));
    EXPECT_NE(textLogOf(*xml.getLog()).find("No XML element was found"), std::string::npos)
        << textLogOf(*xml.getLog());
    EXPECT_FALSE(xml.LoadXml(notXml));
    EXPECT_NE(textLogOf(*xml.getLog()).find("No XML element was found"), std::string::npos)
        << textLogOf(*xml.getLog());
}

TEST(ClsXmlMistakes, SavingAfterAFailedLoadSaysTheDocumentIsEmpty)
{
    TempDir dir;
    ClsXml xml;
    XString missing = xstr(dir.file("missing.xml")), out = xstr(dir.file("out.xml"));
    EXPECT_FALSE(xml.LoadXmlFile(missing));
    EXPECT_TRUE(xml.SaveXml(out));
    EXPECT_NE(textLogOf(*xml.getLog()).find("The document is empty"), std::string::npos)
        << textLogOf(*xml.getLog());

    // A document with something in it saves without that line.
    XString doc = xstr("<a>x</a>");
    ASSERT_TRUE(xml.LoadXml(doc));
    EXPECT_TRUE(xml.SaveXml(out));
    EXPECT_EQ(textLogOf(*xml.getLog()).find("The document is empty"), std::string::npos)
        << textLogOf(*xml.getLog());
}

} // namespace
