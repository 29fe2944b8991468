#pragma once

#include "Murmurelle/Stores/GuardedJsonFile.h"
#include "MurmurelleBase/Observable.h"
#include "MurmurelleBase/ThreadChecker.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmurelle {

// An edge of the translation card. Stored by its case name; nothing reads it yet.
class HUDEdge {
public:
    enum Value : std::uint8_t { right, left, top, bottom };

    constexpr HUDEdge(Value value) : value_(value) {}    // NOLINT: an edge is its case
    constexpr operator Value() const { return value_; }  // NOLINT: so that switch works

    static const std::array<HUDEdge, 4> allCases;

private:
    Value value_;
};

inline constexpr std::array<HUDEdge, 4> HUDEdge::allCases = {HUDEdge::right, HUDEdge::left, HUDEdge::top,
                                                             HUDEdge::bottom};

std::string_view toString(HUDEdge edge);
template <class E>
std::optional<E> fromString(std::string_view name);
template <>
std::optional<HUDEdge> fromString<HUDEdge>(std::string_view name);

// How far the user dragged the translation card from its default place in one application, in
// points, y upwards.
struct HUDAnchor {
    std::string bundleID;
    HUDEdge edge = HUDEdge::left;
    double offsetX = 0;
    double offsetY = 0;

    bool operator==(const HUDAnchor&) const = default;
};

// The translation card's offset per application, kept in "hud-anchors.json". Main thread only.
class HUDAnchorStore {
public:
    using Anchors = std::vector<HUDAnchor>;

    HUDAnchorStore(std::filesystem::path fileURL, Clock& clock);

    const Anchors& anchors() const { return anchors_.get(); }
    [[nodiscard]] Subscription observeAnchors(Observable<Anchors>::Observer observer) {
        return anchors_.observe(std::move(observer));
    }
    const std::filesystem::path& fileURL() const { return file_.fileURL(); }

    // Replaces the first anchor of that application, else appends. An offset that is not a finite
    // number is stored as 0, since the file could not hold it.
    void upsert(HUDAnchor anchor);
    void save();

    std::optional<HUDAnchor> anchor(std::string_view bundleID) const;
    static std::optional<HUDAnchor> anchor(std::string_view bundleID, const Anchors& anchors);

private:
    GuardedJsonFile file_;
    Observable<Anchors> anchors_;
    ThreadChecker thread_;
};

}  // namespace murmurelle
