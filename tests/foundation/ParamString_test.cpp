#include <varnock/foundation/ParamString.h>
#include <varnock/foundation/StringBuffer.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace varnock;

namespace {

std::string restore(const ParamString& params, bool requote)
{
    StringBuffer text(params.getString());
    params.replaceParams(text, requote);
    return std::string(text.getString(), text.getSize());
}

} // namespace

TEST(ParamString, HidesQuotedRunsAndRestoresThem)
{
    struct Case {
        const char* input;
        const char* hidden;
        std::vector<std::string> runs;
    } cases[] = {
        {"a\"b c\"d", "a<[[0]]>d", {"b c"}},
        {"text/plain; name=\"a;b.txt\"; charset=\"utf-8\"",
         "text/plain; name=<[[0]]>; charset=<[[1]]>",
         {"a;b.txt", "utf-8"}},
        {"x=\"\"", "x=<[[0]]>", {""}},
        {"no quotes at all", "no quotes at all", {}},
        // An unterminated run keeps its bytes in the text.
        {"x\"y\"z\"w", "x<[[0]]>z\"w", {"y"}},
        {"\"", "\"", {}},
        // A quoted run folded over lines keeps the fold inside the run.
        {"name=\"long\r\n name\"; a=b", "name=<[[0]]>; a=b", {"long\r\n name"}},
        {"name=\"long\n\tname\"", "name=<[[0]]>", {"long\n\tname"}},
        // A quote left open at a line end that is not a fold opens nothing; the line break and
        // the next line are untouched, so the next field keeps its own quoted run.
        {"Subject: 5\" pipe\nTo: \"Bob\" <b@x>", "Subject: 5\" pipe\nTo: <[[0]]> <b@x>", {"Bob"}},
        {"a=\"open\r\nb=\"c\"", "a=\"open\r\nb=<[[0]]>", {"c"}},
        // Text that looks like a placeholder is held aside too, so it cannot stand for a run.
        {"a=<[[0]]>; b=\"secret\"", "a=<[[0]]>0]]>; b=<[[1]]>", {"<[[", "secret"}},
    };
    for (const Case& c : cases) {
        ParamString params;
        params.setString(c.input);
        EXPECT_STREQ(params.getString(), c.hidden) << c.input;
        ASSERT_EQ(params.getNumParams(), static_cast<int>(c.runs.size())) << c.input;
        for (size_t i = 0; i < c.runs.size(); ++i)
            EXPECT_EQ(params.getParam(static_cast<int>(i)), c.runs[i]) << c.input;
        EXPECT_EQ(params.getParam(static_cast<int>(c.runs.size())), nullptr);
        EXPECT_EQ(params.getParam(-1), nullptr);
        // Restoring with quotes gives back the input byte for byte.
        EXPECT_EQ(restore(params, true), c.input);
    }
}

TEST(ParamString, RestoreWithoutQuotesAndOnPieces)
{
    ParamString params;
    params.setString("x\"y\"z\"w");
    EXPECT_EQ(restore(params, false), "xyz\"w");

    // Callers restore pieces they cut out of the text; inserted runs are not scanned again, so a
    // run that itself looks like a placeholder stays as it is.
    params.setString("a=\"<[[1]]>\"; b=\"B\"");
    EXPECT_STREQ(params.getString(), "a=<[[0]]>; b=<[[1]]>");
    EXPECT_STREQ(params.getParam(0), "<[[1]]>");
    StringBuffer piece("<[[0]]>");
    params.replaceParams(piece, false);
    EXPECT_STREQ(piece.getString(), "<[[1]]>");

    // Only numbers written as they are produced, and below the run count, are placeholders.
    StringBuffer other("<[[00]]> <[[2]]> <[[1]] <[[-1]]> <[[1]]>");
    params.replaceParams(other, true);
    EXPECT_STREQ(other.getString(), "<[[00]]> <[[2]]> <[[1]] <[[-1]]> \"B\"");
}

TEST(ParamString, EmptyAndResetInputs)
{
    ParamString params;
    params.setString("\"a\"");
    ASSERT_EQ(params.getNumParams(), 1);
    const char* inputs[] = {nullptr, ""};
    for (const char* input : inputs) {
        params.setString("\"a\"");
        params.setString(input);
        EXPECT_STREQ(params.getString(), "");
        EXPECT_EQ(params.getNumParams(), 0);
    }
    StringBuffer text("<[[0]]>");
    params.replaceParams(text, true);
    EXPECT_STREQ(text.getString(), "<[[0]]>");
}
