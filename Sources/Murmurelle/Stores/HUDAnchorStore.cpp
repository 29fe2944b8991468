/*
 * Keeps one card offset per application in memory and mirrors the list to a guarded JSON file. The
 * constructor loads and decodes the list; upsert changes a copy, publishes it through the
 * observable and then saves the whole list. Identifiers pass through storableBundleID both when
 * stored by upsert and when looked up, so the two sides compare equal.
 */
#include "Murmurelle/Stores/HUDAnchorStore.h"

#include "Murmurelle/Stores/StorableBundleID.h"

#include "MurmurelleCore/CaseNameJson.h"

#include <algorithm>
#include <cmath>

namespace murmurelle {

namespace {

constexpr JsonFileEvents hudAnchorEvents{"hud_anchor_load_corrupt_reset", "hud_anchor_encode_failed",
                                         "hud_anchor_write_failed", "hud_anchor_corrupt_set_aside",
                                         "hud_anchor_load_unreadable"};

// Indexed by the enum's value, so the order must match HUDEdge::Value: top is 2 and gives "top".
// The names are also what save writes, so changing one changes the file format.
constexpr std::string_view edgeNames[] = {"right", "left", "top", "bottom"};

HUDAnchor decodeAnchor(const nlohmann::json& in) {
    HUDAnchor anchor;
    anchor.bundleID = storedjson::stringMember(in, "bundleID");
    anchor.edge = decodeCaseName<HUDEdge>(storedjson::member(in, "edge"), "HUDEdge");
    anchor.offsetX = storedjson::numberMember(in, "offsetX");
    anchor.offsetY = storedjson::numberMember(in, "offsetY");
    return anchor;
}

}  // namespace

std::string_view toString(HUDEdge edge) {
    return edgeNames[static_cast<HUDEdge::Value>(edge)];
}

template <>
std::optional<HUDEdge> fromString<HUDEdge>(std::string_view name) {
    for (auto edge : HUDEdge::allCases)
        if (toString(edge) == name) return edge;
    return std::nullopt;
}

HUDAnchorStore::HUDAnchorStore(std::filesystem::path fileURL, Clock& clock)
    : file_(std::move(fileURL), hudAnchorEvents, clock) {
    file_.load([this](const nlohmann::json& json) {
        storedjson::requireVersion(json);
        // Filled apart and published only when every item has decoded. One bad item throws, load
        // marks the file damaged, and anchors_ stays empty rather than half filled.
        Anchors anchors;
        for (const auto& item : storedjson::arrayMember(json, "anchors")) anchors.push_back(decodeAnchor(item));
        anchors_.set(std::move(anchors));
    });
}

void HUDAnchorStore::upsert(HUDAnchor anchor) {
    MURMURELLE_CHECK_THREAD(thread_);
    // Repaired before the search below, or an identifier with invalid bytes would miss its stored
    // anchor and be appended again at each call.
    anchor.bundleID = storableBundleID(anchor.bundleID);
    if (!std::isfinite(anchor.offsetX)) anchor.offsetX = 0;
    if (!std::isfinite(anchor.offsetY)) anchor.offsetY = 0;
    Anchors anchors = anchors_.get();
    const auto found =
        std::find_if(anchors.begin(), anchors.end(), [&](const auto& a) { return a.bundleID == anchor.bundleID; });
    if (found != anchors.end())
        *found = anchor;
    else
        anchors.push_back(anchor);
    anchors_.set(std::move(anchors));
    save();
}

void HUDAnchorStore::save() {
    MURMURELLE_CHECK_THREAD(thread_);
    nlohmann::json anchors = nlohmann::json::array();
    for (const auto& anchor : anchors_.get())
        anchors.push_back({{"bundleID", anchor.bundleID},
                           {"edge", std::string(toString(anchor.edge))},
                           {"offsetX", anchor.offsetX},
                           {"offsetY", anchor.offsetY}});
    // The inner pair begins with a string, so the JSON library builds an object from the braces,
    // which withVersion then extends.
    file_.save(storedjson::withVersion({{"anchors", std::move(anchors)}}));
}

std::optional<HUDAnchor> HUDAnchorStore::anchor(std::string_view bundleID) const {
    return anchor(bundleID, anchors_.get());
}

std::optional<HUDAnchor> HUDAnchorStore::anchor(std::string_view bundleID, const Anchors& anchors) {
    const std::string id = storableBundleID(bundleID);
    // If a hand-edited file repeats an application, the first entry wins, which is also the one
    // upsert replaces.
    for (const auto& anchor : anchors)
        if (anchor.bundleID == id) return anchor;
    return std::nullopt;
}

}  // namespace murmurelle
