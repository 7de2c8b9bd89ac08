// The Zip object registry: lookups by id with a stale or wild hint, registering an archive twice,
// dropping entries and reusing their slots, the reference count that decides the registry's life,
// and entries that outlive their archive object's use of them.

#include <varnock/zip/ZipSystem.h>

#include <gtest/gtest.h>

#include <vector>

using namespace varnock;

namespace {

// A registry held by one reference, released by the test (ASan checks that everything it owns is
// freed with it, once).
struct Registry {
    ZipSystem* system = new ZipSystem();
    Registry() { system->addRef(); }
    ~Registry() { system->release(); }
};

TEST(ZipSystem, LookupsUseTheHintWhenItMatchesAndRewriteItAfterAScan)
{
    Registry r;
    std::vector<u32> zipIds, entryIds;
    for (int i = 0; i < 3; ++i) {
        auto zip = std::make_unique<ClsZip2>(r.system);
        zipIds.push_back(zip->getZipId());
        EXPECT_EQ(r.system->registerZip(std::move(zip)), i);
        auto entry = std::make_unique<ClsZipEntry2>();
        entryIds.push_back(entry->getEntryId());
        EXPECT_EQ(r.system->registerEntry(std::move(entry)), i);
    }
    // Ids come from process-wide counters: ascending, never repeated.
    EXPECT_LT(zipIds[0], zipIds[1]);
    EXPECT_LT(entryIds[1], entryIds[2]);

    struct Case {
        int hint;
        int wanted;
        int hintAfter;
    };
    const Case cases[] = {{2, 2, 2}, {0, 2, 2}, {99, 1, 1}, {-5, 0, 0}, {1, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hint);
        int hint = c.hint;
        ClsZip2* zip = r.system->findById(zipIds[size_t(c.wanted)], hint);
        ASSERT_NE(zip, nullptr);
        EXPECT_EQ(zip->getZipId(), zipIds[size_t(c.wanted)]);
        EXPECT_EQ(hint, c.hintAfter);
        hint = c.hint;
        ClsZipEntry2* entry = r.system->findEntryById(entryIds[size_t(c.wanted)], hint);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->getEntryId(), entryIds[size_t(c.wanted)]);
        EXPECT_EQ(hint, c.hintAfter);
    }
    int hint = 1;
    EXPECT_EQ(r.system->findById(zipIds[2] + 1000, hint), nullptr);
    EXPECT_EQ(r.system->findEntryById(0, hint), nullptr);
    EXPECT_EQ(hint, 1);
}

TEST(ZipSystem, RegisteringAnArchiveTwiceKeepsItsIndex)
{
    Registry r;
    auto first = std::make_unique<ClsZip2>(r.system);
    ClsZip2* raw = first.get();
    ASSERT_EQ(r.system->registerZip(std::move(first)), 0);
    ASSERT_EQ(r.system->registerZip(std::make_unique<ClsZip2>(r.system)), 1);
    // The registry owns the object already: a second registration neither adds nor frees it.
    std::unique_ptr<ClsZip2> again(raw);
    EXPECT_EQ(r.system->registerZip(std::move(again)), 0);
    EXPECT_EQ(r.system->getNumZips(), 2);
    int hint = 0;
    EXPECT_EQ(r.system->findById(raw->getZipId(), hint), raw);
    auto entry = std::make_unique<ClsZipEntry2>();
    EXPECT_EQ(r.system->registerEntry(std::move(entry)), 0);
    EXPECT_EQ(r.system->registerEntry(nullptr), -1);
}

TEST(ZipSystem, ADroppedEntryNoLongerResolvesAndItsSlotIsReused)
{
    Registry r;
    std::vector<u32> ids;
    for (int i = 0; i < 4; ++i) {
        auto entry = std::make_unique<ClsZipEntry2>();
        ids.push_back(entry->getEntryId());
        ASSERT_EQ(r.system->registerEntry(std::move(entry)), i);
    }
    r.system->dropEntry(ids[1]);
    r.system->dropEntry(ids[1]);
    r.system->dropEntry(0);
    EXPECT_EQ(r.system->getNumEntries(), 3);
    for (int hint : {1, 0, -1, 40}) {
        SCOPED_TRACE(hint);
        int h = hint;
        EXPECT_EQ(r.system->findEntryById(ids[1], h), nullptr);
        h = hint;
        ClsZipEntry2* kept = r.system->findEntryById(ids[3], h);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->getEntryId(), ids[3]);
        EXPECT_EQ(h, 3);
    }
    // The next entry takes the free slot; a stale hint of the dropped one finds the newcomer's id
    // mismatch and misses.
    auto newcomer = std::make_unique<ClsZipEntry2>();
    const u32 newId = newcomer->getEntryId();
    EXPECT_EQ(r.system->registerEntry(std::move(newcomer)), 1);
    int h = 1;
    EXPECT_EQ(r.system->findEntryById(ids[1], h), nullptr);
    EXPECT_NE(r.system->findEntryById(newId, h), nullptr);
    EXPECT_EQ(r.system->registerEntry(std::make_unique<ClsZipEntry2>()), 4);
    EXPECT_EQ(r.system->getNumEntries(), 5);
}

TEST(ZipSystem, TheLastReleaseDeletesTheRegistryAndAReleaseAtZeroDoesNothing)
{
    auto* system = new ZipSystem();
    // At 0 references a release leaves the registry alive.
    system->release();
    EXPECT_EQ(system->getRefCount(), 0);
    system->addRef();
    system->addRef();
    auto zip = std::make_unique<ClsZip2>(system);
    const u32 zipId = zip->getZipId();
    system->registerZip(std::move(zip));
    // Entries made for the archive, one of them cleared (as a deleted entry is): both stay
    // reachable through the registry, the cleared one as an empty entry.
    int hint = 0;
    auto entry = ClsZipEntry2::newDataEntry(system->findById(zipId, hint), "a.txt",
                                            reinterpret_cast<const u8*>("abc"), 3);
    const u32 entryId = entry->getEntryId();
    system->registerEntry(std::move(entry));
    auto removed = ClsZipEntry2::newFileEntry(system->findById(zipId, hint), "b", "/nowhere");
    const u32 removedId = removed->getEntryId();
    system->registerEntry(std::move(removed));
    system->findEntryById(removedId, hint)->clear();

    system->release();
    EXPECT_EQ(system->getRefCount(), 1);
    ClsZipEntry2* kept = system->findEntryById(entryId, hint);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->getEntryType(), ClsZipEntry2::kData);
    EXPECT_EQ(kept->getUncompressedLength(), 3u);
    ClsZipEntry2* cleared = system->findEntryById(removedId, hint);
    ASSERT_NE(cleared, nullptr);
    EXPECT_TRUE(cleared->isCleared());
    EXPECT_EQ(cleared->getOwner(), nullptr);
    // The last reference: the registry, the archive object and both entries are deleted (the
    // sanitizer build reports a leak or a double free here).
    system->release();
}

} // namespace
