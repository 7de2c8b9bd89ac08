/*
 * Pins down how DataBuffer manages its block of bytes: when it grows and by how much, who owns the
 * memory, and what happens when a source lies inside the buffer itself. Most tests are tables
 * whose rows hold an operation as a lambda; a loop builds a fresh buffer for each row, applies the
 * operation and compares contents, size or capacity. The later tests cover inspection, hex text
 * and padding to sixteen bytes, and the last one expects the process to stop on a corrupted
 * object.
 */
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>

using namespace varnock;

namespace {

std::string contents(const DataBuffer& b)
{
    // An empty buffer may have no block at all, and a std::string must not be built from a null
    // pointer.
    return b.getSize() ? std::string(reinterpret_cast<const char*>(b.getData2()), b.getSize())
                       : std::string();
}

// A buffer holding exactly the text, in a block of exactly its length, so the next append must
// move the block.
void setExact(DataBuffer& b, const std::string& s)
{
    ASSERT_TRUE(b.setData(s.data(), static_cast<u32>(s.size())));
    ASSERT_EQ(b.getCapacity(), s.size());
}

std::string hexOf(const DataBuffer& b)
{
    StringBuffer out;
    b.toHexString(out);
    return out.getString();
}

} // namespace

TEST(DataBuffer, NewBufferHasNoBlock)
{
    DataBuffer b;
    EXPECT_EQ(b.getData2(), nullptr);
    EXPECT_EQ(b.getSize(), 0u);
    EXPECT_EQ(b.getCapacity(), 0u);
    EXPECT_EQ(b.lastByte(), 0);

    DataBuffer sized(64);
    ASSERT_NE(sized.getData2(), nullptr);
    EXPECT_EQ(sized.getCapacity(), 64u);
    EXPECT_EQ(sized.getSize(), 0u);
    // The constructor's block is zeroed although none of it counts as contents yet.
    for (u32 i = 0; i < 64; ++i)
        EXPECT_EQ(sized.getData2()[i], 0);

    // Unlike getData2, getDataSafe does not return null on an empty buffer: it allocates a block
    // of 4 bytes and leaves the size at 0.
    u8* safe = b.getDataSafe();
    ASSERT_NE(safe, nullptr);
    EXPECT_EQ(b.getCapacity(), 4u);
    EXPECT_EQ(b.getSize(), 0u);
}

TEST(DataBuffer, ReportedCapacityFollowsGrowthRule)
{
    // An append that does not fit raises the capacity to the old size plus the larger of 20000 and
    // the length added. One byte on an empty buffer gives 20000, and one byte on a full buffer of
    // 3 gives 20003. The exact variants, setData and padding allocate just what they need.
    struct Case {
        const char* name;
        std::function<void(DataBuffer&)> op;
        u32 size;
        u32 capacity;
    } cases[] = {
        {"appendChar on empty", [](DataBuffer& b) { b.appendChar('x'); }, 1, 20000},
        {"append 1 on empty", [](DataBuffer& b) { b.append("x", 1); }, 1, 20000},
        {"append 50000 to 10/10",
         [](DataBuffer& b) {
             // Here the addition is larger than the 20000 step, so the capacity becomes 10 + 50000
             // = 50010 with no room to spare.
             b.setData("0123456789", 10);
             std::string big(50000, 'a');
             b.append(big.data(), 50000);
         },
         50010, 50010},
        {"append that fits keeps capacity",
         [](DataBuffer& b) {
             b.append("ab", 2);
             b.append("cd", 2);
         },
         4, 20000},
        {"appendExact on empty", [](DataBuffer& b) { b.appendExact("0123456789abcdef", 16); }, 16,
         16},
        {"appendExact grows exactly",
         [](DataBuffer& b) {
             b.setData("abc", 3);
             b.appendExact("de", 2);
         },
         5, 5},
        {"appendChar on full buffer",
         [](DataBuffer& b) {
             b.setData("abc", 3);
             b.appendChar('d');
         },
         4, 20003},
        {"ensureCapacity raises exactly",
         [](DataBuffer& b) {
             b.append("ab", 2);
             b.ensureCapacity(30000);
         },
         2, 30000},
        {"ensureCapacity never lowers",
         [](DataBuffer& b) {
             b.append("ab", 2);
             b.ensureCapacity(100);
         },
         2, 20000},
        {"shrinkToFit leaves size + 4",
         [](DataBuffer& b) {
             // The append leaves a capacity of 20000, which shrinkToFit cuts to 10 + 4 = 14.
             b.append("0123456789", 10);
             b.shrinkToFit();
         },
         10, 14},
        {"clear keeps the block",
         [](DataBuffer& b) {
             b.append("ab", 2);
             b.clear();
         },
         0, 20000},
        {"clearAndFree drops the block",
         [](DataBuffer& b) {
             b.append("ab", 2);
             b.clearAndFree();
         },
         0, 0},
        {"setSize is clamped to capacity",
         [](DataBuffer& b) {
             // setSize does not allocate: with a capacity of 8, a request for 100 sets the size to
             // 8.
             b.ensureCapacity(8);
             b.setSize(100);
         },
         8, 8},
        {"padding grows exactly",
         [](DataBuffer& b) {
             // Three bytes need 13 more to reach 16, and the block grows to exactly that.
             b.setData("abc", 3);
             b.appendPadding(0);
         },
         16, 16},
    };
    for (const Case& c : cases) {
        DataBuffer b;
        c.op(b);
        EXPECT_EQ(b.getSize(), c.size) << c.name;
        EXPECT_EQ(b.getCapacity(), c.capacity) << c.name;
    }
}

TEST(DataBuffer, LargeBufferBuiltByManySmallAppends)
{
    // 2,000,000 bytes in 7-byte appends: the reported capacity grows in 20,000-byte steps while
    // the contents stay exact.
    DataBuffer b;
    const char chunk[] = "0123456";
    // This comes to 285715 rounds, or 2000005 bytes, the first multiple of 7 beyond two million.
    const u32 rounds = 2000000 / 7 + 1;
    for (u32 i = 0; i < rounds; ++i)
        ASSERT_TRUE(b.append(chunk, 7));
    ASSERT_EQ(b.getSize(), rounds * 7);
    u32 expectedCapacity = 0;
    // Replays the growth rule without the buffer. The first append sets 20000; the one made at
    // size 19999 needs 20006 bytes and so raises the capacity to 19999 + 20000 = 39999.
    for (u32 size = 0; size < rounds * 7; size += 7)
        if (size + 7 > expectedCapacity) expectedCapacity = size + 20000;
    EXPECT_EQ(b.getCapacity(), expectedCapacity);
    // The stride leaves a remainder of 2 when divided by 7, so the samples run through all seven
    // positions of the chunk instead of hitting the same digit each time.
    for (u32 i = 0; i < b.getSize(); i += 7919)
        ASSERT_EQ(b.getData2()[i], '0' + i % 7) << i;

    // A caller may write straight into the block up to the reported capacity.
    u32 cap = b.getCapacity();
    std::memset(b.getData2() + b.getSize(), 'z', cap - b.getSize());
    b.setSize(cap);
    EXPECT_EQ(b.lastByte(), 'z');
}

TEST(DataBuffer, SourceInsideTheBufferItself)
{
    // In the append rows the source pointer leads into a full block that has to be replaced, so
    // the bytes must be read before the old block is given up. The setData and borrow rows instead
    // replace the contents with a part of themselves.
    struct Case {
        const char* name;
        std::function<void(DataBuffer&)> op;
        std::string expected;
    } cases[] = {
        {"append whole self",
         [](DataBuffer& b) { EXPECT_TRUE(b.append(b.getData2(), b.getSize())); },
         "abcdefghabcdefgh"},
        {"append middle of self", [](DataBuffer& b) { EXPECT_TRUE(b.append(b.getData2() + 2, 3)); },
         "abcdefghcde"},
        {"appendExact tail of self",
         [](DataBuffer& b) { EXPECT_TRUE(b.appendExact(b.getData2() + 6, 2)); }, "abcdefghgh"},
        {"appendBuffer self", [](DataBuffer& b) { EXPECT_TRUE(b.appendBuffer(b)); },
         "abcdefghabcdefgh"},
        {"setData from self", [](DataBuffer& b) { EXPECT_TRUE(b.setData(b.getData2() + 2, 3)); },
         "cde"},
        {"copyFrom self", [](DataBuffer& b) { EXPECT_TRUE(b.copyFrom(b)); }, "abcdefgh"},
        {"takeBuffer self", [](DataBuffer& b) { b.takeBuffer(b); }, "abcdefgh"},
        {"borrow own block", [](DataBuffer& b) { b.borrowData(b.getData2() + 1, 4); }, "bcde"},
        {"append self repeatedly",
         [](DataBuffer& b) {
             // Twelve doublings turn 8 bytes into 8 * 4096 = 32768, so the buffer serves as its
             // own source across many block moves.
             for (int i = 0; i < 12; ++i)
                 EXPECT_TRUE(b.appendBuffer(b));
         },
         ""},
    };
    for (const Case& c : cases) {
        DataBuffer b;
        setExact(b, "abcdefgh");
        c.op(b);
        // An empty expected text marks the row with the repeated doubling, whose result is checked
        // by its period of 8 letters instead of being spelled out.
        if (c.expected.empty()) {
            ASSERT_EQ(b.getSize(), 8u << 12) << c.name;
            for (u32 i = 0; i < b.getSize(); ++i)
                ASSERT_EQ(b.getData2()[i], 'a' + i % 8) << i;
        } else {
            EXPECT_EQ(contents(b), c.expected) << c.name;
        }
        // This also holds for the row that borrows from its own block: the buffer must not end up
        // regarding its own memory as somebody else's.
        EXPECT_FALSE(b.isBorrowed()) << c.name;
    }
}

TEST(DataBuffer, BorrowedMemoryIsCopiedBeforeGrowingAndNeverFreed)
{
    u8 lent[4] = {1, 2, 3, 4};
    {
        DataBuffer b;
        b.borrowData(lent, 4);
        EXPECT_TRUE(b.isBorrowed());
        EXPECT_EQ(b.getData2(), lent);
        // The lent array has no room for a fifth byte, so the buffer has to move to a block of its
        // own, which ends the borrowing.
        ASSERT_TRUE(b.append("\x05", 1));
        EXPECT_FALSE(b.isBorrowed());
        EXPECT_NE(b.getData2(), lent);
        EXPECT_EQ(contents(b), std::string("\x01\x02\x03\x04\x05", 5));
        // Appending the lent memory itself after the copy still reads the caller's bytes.
        ASSERT_TRUE(b.append(lent, 2));
        EXPECT_EQ(contents(b), std::string("\x01\x02\x03\x04\x05\x01\x02", 7));
    }
    EXPECT_EQ(lent[0], 1);

    // A borrowed buffer going out of scope leaves the memory alone (stack memory: a free would
    // be caught by the sanitizer), and takeBuffer carries the borrowed flag along.
    DataBuffer holder;
    {
        DataBuffer b;
        b.borrowData(lent, 4);
        holder.takeBuffer(b);
        // The source is left empty, so only holder refers to the lent array when b is destroyed.
        EXPECT_EQ(b.getData2(), nullptr);
        EXPECT_EQ(b.getSize(), 0u);
    }
    EXPECT_TRUE(holder.isBorrowed());
    EXPECT_EQ(holder.getData2(), lent);
    holder.removeHead(1);
    EXPECT_EQ(contents(holder), std::string("\x02\x03\x04", 3));
}

TEST(DataBuffer, HandingBlocksInAndOut)
{
    DataBuffer b;
    b.append("hello", 5);
    // The pointer has to be fetched before releaseData, which makes the buffer forget the block
    // without freeing it. From then on the caller must free it.
    u8* block = b.getData2();
    b.releaseData();
    EXPECT_EQ(b.getData2(), nullptr);
    EXPECT_EQ(b.getCapacity(), 0u);
    EXPECT_EQ(std::memcmp(block, "hello", 5), 0);
    std::free(block);

    void* mine = std::malloc(3);
    std::memcpy(mine, "xyz", 3);
    // takeData passes ownership of the malloc block to the buffer, so the test does not free it.
    // The same goes for adoptData and for the constructor that takes a block.
    b.takeData(mine, 3);
    EXPECT_EQ(contents(b), "xyz");
    EXPECT_EQ(b.getCapacity(), 3u);

    void* other = std::malloc(2);
    std::memcpy(other, "pq", 2);
    b.adoptData(other, 2);
    EXPECT_EQ(contents(b), "pq");

    void* ctorBlock = std::malloc(4);
    std::memcpy(ctorBlock, "abcd", 4);
    DataBuffer owner(ctorBlock, 4);
    EXPECT_EQ(contents(owner), "abcd");

    DataBuffer copy(owner);
    EXPECT_EQ(contents(copy), "abcd");
    // Copying must give a second block, because two owners of one block would both free it.
    EXPECT_NE(copy.getData2(), owner.getData2());
    DataBuffer moved(std::move(copy));
    EXPECT_EQ(contents(moved), "abcd");
    // Reading the moved-from buffer is intended here: the move has to leave it without a block.
    EXPECT_EQ(copy.getData2(), nullptr);

    // A null argument clears the buffer, while a pointer to another buffer takes over its
    // contents.
    b.takeBufferOrClear(nullptr);
    EXPECT_EQ(b.getSize(), 0u);
    b.takeBufferOrClear(&moved);
    EXPECT_EQ(contents(b), "abcd");
}

TEST(DataBuffer, SizeEdits)
{
    // Counts beyond the size are clamped, so removing 99 of 6 bytes leaves none, and shorten
    // returns the new size. appendUtf16z writes the low byte of a unit first and ends with a
    // two-byte zero: 6 + 4 + 2 = 12 bytes for "AB", and 6 + 2 = 8 for null, which adds the
    // terminator alone.
    struct Case {
        const char* name;
        std::function<void(DataBuffer&)> op;
        std::string expected;
    } cases[] = {
        {"removeHead 2", [](DataBuffer& b) { b.removeHead(2); }, "cdef"},
        {"removeHead 0", [](DataBuffer& b) { b.removeHead(0); }, "abcdef"},
        {"removeHead all", [](DataBuffer& b) { b.removeHead(6); }, ""},
        {"removeHead more", [](DataBuffer& b) { b.removeHead(99); }, ""},
        {"shorten 2", [](DataBuffer& b) { EXPECT_EQ(b.shorten(2), 4u); }, "abcd"},
        {"shorten more", [](DataBuffer& b) { EXPECT_EQ(b.shorten(99), 0u); }, ""},
        {"setSize smaller", [](DataBuffer& b) { b.setSize(3); }, "abc"},
        {"replaceChar", [](DataBuffer& b) { b.replaceChar('c', 'X'); }, "abXdef"},
        {"appendStringBuffer",
         [](DataBuffer& b) { EXPECT_TRUE(b.appendStringBuffer(StringBuffer("gh"))); }, "abcdefgh"},
        {"appendStringBuffer empty",
         [](DataBuffer& b) { EXPECT_TRUE(b.appendStringBuffer(StringBuffer())); }, "abcdef"},
        {"append null", [](DataBuffer& b) { EXPECT_TRUE(b.append(nullptr, 5)); }, "abcdef"},
        {"appendUtf16z", [](DataBuffer& b) { b.appendUtf16z(u"AB"); },
         std::string("abcdefA\0B\0\0\0", 12)},
        {"appendUtf16z null", [](DataBuffer& b) { b.appendUtf16z(nullptr); },
         std::string("abcdef\0\0", 8)},
    };
    for (const Case& c : cases) {
        DataBuffer b;
        b.append("abcdef", 6);
        c.op(b);
        EXPECT_EQ(contents(b), c.expected) << c.name;
    }
}

TEST(DataBuffer, SizesThatDoNotFitAreRefused)
{
    // A buffer that claims nearly 4 GiB (the memory is never touched by the refused calls).
    u8 small[16] = {};
    DataBuffer b;
    // The size is 8 below 2^32, so adding 10 in 32 bits would wrap to 2. Padding would add 8 and
    // wrap to exactly 0. A length check on the wrapped sum would wrongly see room, which is why
    // the refusals are tested this close to the limit.
    b.borrowData(small, 0xFFFFFFF8u);
    EXPECT_FALSE(b.append("0123456789", 10));
    EXPECT_FALSE(b.appendExact("0123456789", 10));
    EXPECT_FALSE(b.appendPadding(0));
    // A refused call must leave size and ownership as they were.
    EXPECT_EQ(b.getSize(), 0xFFFFFFF8u);
    EXPECT_TRUE(b.isBorrowed());
    // Detaches the buffer from the small array before its destructor runs.
    b.releaseData();
}

TEST(DataBuffer, OutOfRangeAccessGivesNull)
{
    DataBuffer empty;
    EXPECT_EQ(empty.getDataAt(0), nullptr);

    // The block has 32 bytes but none count as contents, so index 0 is out of range: the limit is
    // the size, not the capacity.
    DataBuffer b(32);
    EXPECT_EQ(b.getDataAt(0), nullptr) << "capacity but no bytes";
    b.append("xyz", 3);
    struct Case {
        int index;
        bool valid;
    } cases[] = {{-1, false}, {0, true}, {2, true}, {3, false}, {1 << 30, false}};
    for (const Case& c : cases) {
        const u8* p = b.getDataAt(c.index);
        if (c.valid) {
            ASSERT_NE(p, nullptr) << c.index;
            EXPECT_EQ(*p, "xyz"[c.index]);
        } else {
            EXPECT_EQ(p, nullptr) << c.index;
        }
    }
    EXPECT_EQ(b.lastByte(), 'z');
}

TEST(DataBuffer, Inspection)
{
    // Dropping the high bytes keeps those at even offsets, so "plain" becomes "pan" and an odd
    // last byte survives. The high bytes are all zero when every odd offset holds 0, yet an empty
    // buffer answers false there while it does count as 7-bit.
    struct Case {
        std::string bytes;
        bool has7f;
        bool is7bit;
        bool highBytesZero;
        std::string dropped;
    } cases[] = {
        {"", false, true, false, ""},
        {std::string("A\0B\0", 4), false, true, true, "AB"},
        {std::string("A\0B\x01", 4), false, true, false, "AB"},
        {std::string("A\0B", 3), false, true, true, "AB"},
        {"\x7f\x80", true, false, false, "\x7f"},
        {"plain", false, true, false, "pan"},
    };
    for (const Case& c : cases) {
        DataBuffer b;
        b.append(c.bytes.data(), static_cast<u32>(c.bytes.size()));
        EXPECT_EQ(b.containsChar('\x7f'), c.has7f) << hexOf(b);
        EXPECT_EQ(b.is7bit(), c.is7bit) << hexOf(b);
        EXPECT_EQ(b.utf16HighBytesAllZero(), c.highBytesZero) << hexOf(b);
        // This edits the buffer in place, so it has to follow the three inspections.
        b.dropUtf16HighBytes();
        EXPECT_EQ(contents(b), c.dropped);
    }
}

TEST(DataBuffer, HexText)
{
    struct Case {
        std::string bytes;
        std::string hex;
    } cases[] = {
        {"", ""},
        {std::string("\x00\xAB\x7F", 3), "00AB7F"},
        {"\xff\x10\x0a", "FF100A"},
    };
    for (const Case& c : cases) {
        DataBuffer b;
        b.append(c.bytes.data(), static_cast<u32>(c.bytes.size()));
        EXPECT_EQ(hexOf(b), c.hex);
    }

    // Appends to what the output holds, and stays exact across the internal 500-digit chunks.
    DataBuffer big;
    std::string expected = "prefix:";
    for (int i = 0; i < 1000; ++i) {
        big.appendChar(static_cast<char>(i * 37));
        char two[3];
        // The cast to u8 reduces the value to one byte before printing. For i = 7 the product 259
        // becomes 3 and prints as "03"; without the cast it would print as "103" and not fit the
        // array.
        std::snprintf(two, sizeof two, "%02X", static_cast<unsigned>(static_cast<u8>(i * 37)));
        expected += two;
    }
    StringBuffer out("prefix:");
    // The 1000 bytes make 2000 digits, enough to cross several chunk borders.
    big.toHexString(out);
    EXPECT_EQ(std::string(out.getString()), expected);
}

TEST(DataBuffer, PaddingToSixteenBytes)
{
    // The amount added is 16 - size % 16, so 13 bytes get 3. A size that is already a multiple of
    // 16 gets a whole further block, which lets the last byte always carry a count in schemes 0
    // and 1.
    struct Case {
        u32 size;
        u32 added;
    } cases[] = {{0, 16}, {1, 15}, {13, 3}, {15, 1}, {16, 16}, {17, 15}, {31, 1}, {32, 16}};
    for (const Case& c : cases) {
        for (int scheme = 0; scheme <= 2; ++scheme) {
            DataBuffer b;
            std::string data(c.size, 'd');
            b.append(data.data(), c.size);
            ASSERT_TRUE(b.appendPadding(scheme));
            ASSERT_EQ(b.getSize(), c.size + c.added) << "scheme " << scheme << " size " << c.size;
            EXPECT_EQ(contents(b).substr(0, c.size), data);
            if (scheme == 0) {
                // Scheme 0 fills the pad with its own length, whereas for scheme 1 only the last
                // byte is fixed. For scheme 2 only the total size and the untouched data are
                // checked.
                EXPECT_EQ(contents(b).substr(c.size), std::string(c.added, char(c.added)));
            } else if (scheme == 1) {
                EXPECT_EQ(b.lastByte(), c.added);
            }
        }
    }
    // Other schemes add nothing.
    DataBuffer b;
    b.append("abc", 3);
    // An unknown scheme still returns true, so success does not prove that the buffer was padded.
    EXPECT_TRUE(b.appendPadding(7));
    EXPECT_EQ(b.getSize(), 3u);
}

TEST(DataBuffer, RandomPaddingIsUnpredictable)
{
    // Two 16-byte random pads agree only with probability 2^-128; fifteen random bytes of
    // scheme 1 likewise.
    for (int scheme = 1; scheme <= 2; ++scheme) {
        // Padding an empty buffer adds a full block, so the contents compared below are nothing
        // but pad.
        DataBuffer a, b;
        a.appendPadding(scheme);
        b.appendPadding(scheme);
        EXPECT_NE(contents(a), contents(b)) << scheme;
    }
}

TEST(DataBuffer, RemovingPadding)
{
    // The last byte gives the number of bytes to drop. Scheme 0 ignores a count of 0, above 16 or
    // beyond the size, and does not compare the other pad bytes: a final 2 drops two bytes even
    // after 0x7f. Scheme 1 also ignores 0, but a count of 9 on three bytes empties the buffer.
    // Scheme 2 stores no count, so nothing is removed.
    struct Case {
        std::string bytes;
        int scheme;
        std::string expected;
    } cases[] = {
        {"abc\x03\x03\x03", 0, "abc"},
        {"abcdefghijk\x05\x05\x05\x05\x05", 0, "abcdefghijk"},
        {std::string(16, '\x10'), 0, ""},
        {"abc\x11", 0, "abc\x11"},
        {std::string("abc\0", 4), 0, std::string("abc\0", 4)},
        {"ab\x05", 0, "ab\x05"},
        {"abc\x7f\x7f\x02", 0, "abc\x7f"},
        {"xyzRRR\x04", 1, "xyz"},
        {"ab\x09", 1, ""},
        {std::string("ab\0", 3), 1, std::string("ab\0", 3)},
        {"abc\x03\x03\x03", 2, "abc\x03\x03\x03"},
        {"", 0, ""},
        {"", 1, ""},
    };
    for (const Case& c : cases) {
        DataBuffer b;
        b.append(c.bytes.data(), static_cast<u32>(c.bytes.size()));
        b.removePadding(c.scheme);
        EXPECT_EQ(contents(b), c.expected) << hexOf(b) << " scheme " << c.scheme;
    }
}

TEST(DataBuffer, PaddingRoundTrips)
{
    for (u32 size = 0; size < 40; ++size) {
        // Scheme 2 is left out because removePadding does not undo it.
        for (int scheme = 0; scheme <= 1; ++scheme) {
            DataBuffer b;
            for (u32 i = 0; i < size; ++i)
                b.appendChar(static_cast<char>(i * 11));
            // The copy has to be taken before padding, as both padding calls edit b itself.
            DataBuffer original(b);
            b.appendPadding(scheme);
            EXPECT_EQ(b.getSize() % 16, 0u);
            b.removePadding(scheme);
            EXPECT_EQ(contents(b), contents(original)) << size << " scheme " << scheme;
        }
    }
}

TEST(DataBufferDeathTest, CorruptedBufferStopsTheProcess)
{
    // Memory that no longer holds a live buffer (its guard byte overwritten) must not be used: the
    // next edit stops the process. The bytes are overwritten through a volatile pointer so that
    // the optimiser cannot drop the writes; the table pointer in front is left alone.
    for (int op = 0; op < 2; ++op) {
        // The statement runs in a child process, so the abort does not end the test run, and the
        // text must match what the child writes to stderr. The two values of op show that append
        // and appendPadding each check the guard for themselves.
        EXPECT_DEATH(
            {
                alignas(DataBuffer) unsigned char storage[sizeof(DataBuffer)];
                DataBuffer* b = new (storage) DataBuffer;
                volatile unsigned char* bytes = storage;
                for (size_t i = sizeof(void*); i < sizeof storage; ++i)
                    bytes[i] = 0;
                if (op == 0)
                    b->append("x", 1);
                else
                    b->appendPadding(0);
            },
            "corrupt object: DataBuffer");
    }
}
