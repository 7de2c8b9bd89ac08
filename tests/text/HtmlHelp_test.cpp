/*
 * Checks HtmlHelp against literal HTML: rows of input and expected output for completing the
 * document skeleton and reading the charset, then fixed strings for removing and adding charset
 * metas. The editing calls change the StringBuffer they are given, so the tests compare that same
 * buffer afterwards.
 */
#include <varnock/text/HtmlHelp.h>

#include <gtest/gtest.h>

using namespace varnock;

TEST(HtmlHelp, EnsureHtmlHeadBodyAddsOnlyWhatIsMissing)
{
    struct Case {
        const char* in;
        const char* out;
        // Expected return value: false only in the row whose html, head and body are all present,
        // which must come back unchanged.
        bool changed;
    };
    // Existing tags keep their case and attributes, while inserted ones are lower case. The header
    // row shows that a tag merely starting with "head" does not count as a head.
    const Case cases[] = {
        {"<p>hi</p>", "<html><head></head><body><p>hi</p></body></html>", true},
        {"<HTML><BODY>x</BODY></HTML>", "<HTML><head></head><BODY>x</BODY></HTML>", true},
        {"<html lang=\"en\"><header>x</header></html>",
         "<html lang=\"en\"><head></head><body><header>x</header></body></html>", true},
        {"<html><head><title>t</title></head><body></body></html>",
         "<html><head><title>t</title></head><body></body></html>", false},
    };
    for (const Case& c : cases) {
        StringBuffer html(c.in);
        EXPECT_EQ(HtmlHelp::ensureHtmlHeadBody(html), c.changed) << c.in;
        EXPECT_STREQ(html.getString(), c.out) << c.in;
    }
}

TEST(HtmlHelp, CharsetMetaIsReadRemovedAndAdded)
{
    struct Case {
        const char* html;
        const char* charset;
    };
    // A charset inside a meta named "x", in a metadata tag or in plain text must not be taken.
    const Case cases[] = {
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-2\">",
         "iso-8859-2"},
        {"<META HTTP-EQUIV=content-type CONTENT='text/html;CHARSET=Shift_JIS'>", "Shift_JIS"},
        {"<meta name=\"x\" content=\"charset=no\"><meta charset=\"utf-8\">", "utf-8"},
        {"<metadata charset=\"no\"><p>charset=no</p>", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        StringBuffer out;
        HtmlHelp::getCharset(c.html, out);
        EXPECT_STREQ(out.getString(), c.charset) << c.html;
    }

    // Only the first meta goes: the second has an empty content, and the third has a '>' inside
    // quotes that must not end the tag.
    StringBuffer html("<html><head><meta http-equiv=\"content-type\" content=\"text/html; "
                      "charset=big5\"><meta http-equiv=\"Content-Type\" content=\"\">"
                      "<meta name=\"a>b\" content=\"k\"></head><body>x</body></html>");
    HtmlHelp::removeContentTypeMetas(html);
    EXPECT_STREQ(html.getString(), "<html><head><meta http-equiv=\"Content-Type\" content=\"\">"
                                   "<meta name=\"a>b\" content=\"k\"></head><body>x</body></html>");

    StringBuffer frag("<b>x</b>");
    // The quote and angle brackets must come out escaped, so the value cannot close the attribute;
    // the bare fragment also gains its skeleton.
    HtmlHelp::addCharsetMeta(frag, "utf-8\"><script>");
    EXPECT_STREQ(frag.getString(),
                 "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html;charset="
                 "utf-8&quot;&gt;&lt;script&gt;\"></head><body><b>x</b></body></html>");
    StringBuffer read;
    HtmlHelp::getCharset(frag.getString(), read);
    EXPECT_STREQ(read.getString(), "utf-8&quot"); // the ";" of the escape ends the value
}
