// Message sets: insertion order without duplicates, removal, the comma form and its split into
// fetch sets of a bounded size.
#include <varnock/foundation/ExtIntArray.h>
#include <varnock/foundation/ExtPtrArray.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/mail/ClsMessageSet.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace varnock;

namespace {

// The output starts with old text, so each comparison made through this helper also checks that
// ToStringX replaces the content and does not append to it.
std::string toString(const ClsMessageSet& set)
{
    XString out;
    out.appendUtf8("stale");
    set.ToStringX(out);
    return out.getUtf8();
}

} // namespace

TEST(ClsMessageSet, NewSetIsEmptyAndHoldsUids)
{
    ClsMessageSet set;
    EXPECT_TRUE(set.HasUids());
    EXPECT_EQ(set.GetCount(), 0);
    EXPECT_EQ(toString(set), "");
    set.put_HasUids(false);
    EXPECT_FALSE(set.HasUids());
}

TEST(ClsMessageSet, InsertAndRemoveKeepOrderWithoutDuplicates)
{
    // In the third row the second 1 and the second 9 are ignored, which leaves 9,1,7; removing 1
    // then gives "9,7". Removing an id that is not there, as 8 from 4,6, changes nothing.
    struct Case {
        std::vector<int> inserts;
        std::vector<int> removes;
        const char* text;
    } cases[] = {
        {{5, 3, 5}, {}, "5,3"},
        {{1, 2, 3}, {}, "1,2,3"},
        {{9, 1, 7, 1, 9}, {1}, "9,7"},
        {{4, 6}, {8}, "4,6"},
        {{4, 6}, {4, 6}, ""},
        {{-2, 0, 2147483647}, {}, "-2,0,2147483647"},
        // A removed id may come back, at the end.
        {{1, 2, 3}, {2}, "1,3"},
    };
    for (const Case& c : cases) {
        ClsMessageSet set;
        for (int id : c.inserts)
            set.InsertId(id);
        for (int id : c.removes)
            set.RemoveId(id);
        EXPECT_EQ(toString(set), c.text);
        // Membership is asked apart from the text, so a removal or insertion that updated only one
        // of the two would show.
        for (int id : c.removes)
            EXPECT_FALSE(set.ContainsId(id)) << id;
        for (int i = 0; i < set.GetCount(); ++i)
            EXPECT_TRUE(set.ContainsId(set.GetId(i)));
    }
    ClsMessageSet set;
    set.InsertId(1);
    set.InsertId(2);
    set.InsertId(3);
    set.RemoveId(2);
    set.InsertId(2);
    EXPECT_EQ(toString(set), "1,3,2");
    // An index outside the set gives 0. As 0 can also be a stored id (see the row with -2,0), a
    // caller has to bound the index by GetCount.
    EXPECT_EQ(set.GetId(-1), 0);
    EXPECT_EQ(set.GetId(set.GetCount()), 0);
    EXPECT_EQ(set.GetId(0), 1);
}

TEST(ClsMessageSet, SetIdsCopiesTheArrayAndMembership)
{
    ExtIntArray ids;
    for (int id : {10, 20, 30})
        ids.append(id);
    ClsMessageSet set;
    // This id must be gone afterwards: setIds replaces the content and does not add to it.
    set.InsertId(99);
    ASSERT_TRUE(set.setIds(ids, false));
    ids.append(40);
    EXPECT_FALSE(set.HasUids());
    EXPECT_EQ(toString(set), "10,20,30");
    EXPECT_FALSE(set.ContainsId(99));
    EXPECT_TRUE(set.ContainsId(20));
    // 20 is already a member through setIds and is ignored. 40 went only into the source array
    // after the copy, so it is new here and goes to the end.
    set.InsertId(20);
    set.InsertId(40);
    EXPECT_EQ(toString(set), "10,20,30,40");
}

TEST(ClsMessageSet, FetchSetsHoldAtMostTheGivenNumberOfIds)
{
    // 2001 ids with a limit of 1000 give two full sets and one of a single id. A limit of 0 works
    // like 1, so three ids give three sets, and an empty set gives no list at all.
    struct Case {
        int count;
        int maxPerSet;
        std::vector<int> sizes;
    } cases[] = {
        {0, 1000, {}},
        {1, 1000, {1}},
        {1000, 1000, {1000}},
        {2001, 1000, {1000, 1000, 1}},
        {2500, 1000, {1000, 1000, 500}},
        {3, 0, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        ClsMessageSet set;
        for (int i = 1; i <= c.count; ++i)
            set.InsertId(i);
        ExtPtrArray out;
        ASSERT_TRUE(set.getFetchSets(c.maxPerSet, out));
        std::vector<int> sizes;
        std::string joined;
        for (int i = 0; i < out.getSize(); ++i) {
            const auto* list = static_cast<StringBuffer*>(out.objectAt(i));
            std::string text = list->getString();
            // A list of n ids has n - 1 commas, hence the added 1.
            sizes.push_back(static_cast<int>(std::count(text.begin(), text.end(), ',')) + 1);
            EXPECT_NE(text.front(), ',');
            EXPECT_NE(text.back(), ',');
            // Joining the lists again must give the text of the whole set, which shows that no id
            // is lost, repeated or moved at a cut.
            joined += (joined.empty() ? "" : ",") + text;
        }
        EXPECT_EQ(sizes, c.sizes) << c.count;
        EXPECT_EQ(joined, toString(set)) << c.count;
        // The lists belong to the caller, who has to delete them.
        out.deleteAllObjects();
    }
}
