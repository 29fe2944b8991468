/*
 * Drives HUDAnchorStore through real files in a temporary folder: anchors are upserted, then read
 * back from the same store, from a second store opened on the same path, or from the raw text.
 * Together the tests pin how a record is matched by its bundleID, which of two equal ids wins, and
 * what becomes of offsets JSON cannot hold.
 */
#include "Murmurelle/Stores/HUDAnchorStore.h"

#include "StoreTestFolder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace murmurelle {
namespace {

using testing::StoreTestFolder;

TEST(HUDAnchorStore, TheFirstDragCreatesTheFileAndTheNextReplacesInPlace) {
    StoreTestFolder folder;
    const auto path = folder / "hud-anchors.json";
    HUDAnchorStore store(path, folder.clock);
    EXPECT_FALSE(store.anchor("com.chat"));
    store.upsert({"com.chat", HUDEdge::left, 10, -4});
    EXPECT_EQ(nlohmann::json::parse(testing::readText(path))["version"], 1);
    store.upsert({"com.mail", HUDEdge::left, 1, 1});
    store.upsert({"com.chat", HUDEdge::left, 25.5, 7});
    // Ids match by exact case, so com.Chat becomes a third record beside com.chat, which kept
    // index 0 when it was replaced.
    store.upsert({"com.Chat", HUDEdge::left, 3, 3});
    ASSERT_EQ(store.anchors().size(), 3u);
    EXPECT_EQ(store.anchors()[0], (HUDAnchor{"com.chat", HUDEdge::left, 25.5, 7}));
    EXPECT_EQ(HUDAnchorStore(path, folder.clock).anchors(), store.anchors());
    const auto text = testing::readText(path);
    EXPECT_LT(text.find("\"bundleID\""), text.find("\"edge\""));
    EXPECT_LT(text.find("\"offsetX\""), text.find("\"offsetY\""));
}

TEST(HUDAnchorStore, WithDuplicatesTheFirstIsReadAndReplaced) {
    StoreTestFolder folder;
    const auto path = folder / "hud-anchors.json";
    testing::writeText(path, R"({"anchors":[{"bundleID":"a","edge":"top","offsetX":1,"offsetY":2},
        {"bundleID":"a","edge":"bottom","offsetX":3,"offsetY":4}],"version":1})");
    HUDAnchorStore store(path, folder.clock);
    EXPECT_EQ(store.anchor("a"), (HUDAnchor{"a", HUDEdge::top, 1, 2}));
    // Only the first match changes; the second "a" record stays in the list with its own values.
    store.upsert({"a", HUDEdge::left, 9, 9});
    EXPECT_EQ(store.anchors()[0], (HUDAnchor{"a", HUDEdge::left, 9, 9}));
    EXPECT_EQ(store.anchors()[1], (HUDAnchor{"a", HUDEdge::bottom, 3, 4}));
}

TEST(HUDAnchorStore, AnOffsetThatIsNotFiniteIsStoredAsZeroSoTheFileStaysReadable) {
    StoreTestFolder folder;
    const auto path = folder / "hud-anchors.json";
    HUDAnchorStore store(path, folder.clock);
    // JSON has no NaN or infinity, and nlohmann would write either as null, which is not a number
    // when read back.
    store.upsert({"a", HUDEdge::left, std::nan(""), INFINITY});
    EXPECT_EQ(HUDAnchorStore(path, folder.clock).anchor("a"), (HUDAnchor{"a", HUDEdge::left, 0, 0}));
}

}  // namespace
}  // namespace murmurelle
