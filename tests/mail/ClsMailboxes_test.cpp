// The mailbox list: ownership, index access inside and outside the list.
#include <varnock/foundation/XString.h>
#include <varnock/mail/ClsMailbox.h>
#include <varnock/mail/ClsMailboxes.h>

#include <gtest/gtest.h>

#include <string>

using namespace varnock;

TEST(ClsMailboxes, IndexAccessGivesTheEntriesInOrderAndNothingOutside)
{
    struct Row {
        const char* name;
        bool inferiors, selectable, marked;
    } rows[] = {
        {"INBOX", false, true, false},
        {"Archiv/2024", true, false, true},
        {"\xC3\xA9t\xC3\xA9", true, true, false},
    };
    ClsMailboxes boxes;
    EXPECT_EQ(boxes.getCount(), 0);
    for (const Row& r : rows) {
        // The test never deletes the mailbox, so once appendMailbox has accepted the raw pointer
        // the list must own it.
        auto* box = new ClsMailbox;
        // A new mailbox has the three properties false, so a true read back later comes from the
        // setters below.
        EXPECT_FALSE(box->hasInferiors() || box->isSelectable() || box->isMarked());
        box->setName(r.name);
        box->setHasInferiors(r.inferiors);
        box->setSelectable(r.selectable);
        box->setMarked(r.marked);
        ASSERT_TRUE(boxes.appendMailbox(box));
    }
    // Null is refused and not counted: the count stays 3.
    EXPECT_FALSE(boxes.appendMailbox(nullptr));
    ASSERT_EQ(boxes.getCount(), 3);
    for (int i = 0; i < 3; ++i) {
        XString name;
        ASSERT_TRUE(boxes.GetName(i, name));
        EXPECT_EQ(std::string(name.getUtf8()), rows[i].name);
        EXPECT_EQ(boxes.HasInferiors(i), rows[i].inferiors);
        EXPECT_EQ(boxes.IsSelectable(i), rows[i].selectable);
        EXPECT_EQ(boxes.IsMarked(i), rows[i].marked);
    }
    // -1 lies just before the list, 3 equals the count and is the first index past the end, and
    // 100 is far outside.
    for (int outside : {-1, 3, 100}) {
        XString name;
        // Old text in the output shows that a failed GetName empties it instead of leaving an
        // earlier name behind.
        name.appendUtf8("stale");
        EXPECT_FALSE(boxes.GetName(outside, name));
        EXPECT_STREQ(name.getUtf8(), "");
        EXPECT_EQ(boxes.getMailbox(outside), nullptr);
        EXPECT_FALSE(boxes.HasInferiors(outside) || boxes.IsSelectable(outside) ||
                     boxes.IsMarked(outside));
    }
}
