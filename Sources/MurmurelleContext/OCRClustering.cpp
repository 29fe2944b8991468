/*
 * Reduces the recognised lines of an image to one string, favouring the lowest dense group.
 * selectBottomCluster has buildClusters split the lines into vertical bands, discards the thin
 * ones and joins the lowest survivor from the top down. With too few lines, or no band thick
 * enough, it falls back to flatJoin, which keeps the order given.
 */
#include "MurmurelleContext/OCRClustering.h"

#include "MurmurelleBase/Text.h"

#include <algorithm>

namespace murmurelle {

std::string OCRClustering::flatJoin(const std::vector<OCRObservation>& observations) {
    std::string joined;
    for (const auto& o : observations) {
        if (&o != &observations.front()) joined += ' ';
        joined += o.text;
    }
    return joined;
}

std::string OCRClustering::joinTopDown(const std::vector<OCRObservation>& observations) {
    auto sorted = observations;
    std::stable_sort(sorted.begin(), sorted.end(), [](const OCRObservation& a, const OCRObservation& b) {
        return a.boundingBox.minY() > b.boundingBox.minY();
    });
    return flatJoin(sorted);
}

std::vector<std::vector<OCRObservation>> OCRClustering::buildClusters(const std::vector<OCRObservation>& observations) {
    auto sorted = observations;
    std::stable_sort(sorted.begin(), sorted.end(), [](const OCRObservation& a, const OCRObservation& b) {
        return a.boundingBox.minY() < b.boundingBox.minY();
    });
    std::vector<std::vector<OCRObservation>> bands;
    double top = 0;
    for (auto& o : sorted) {
        // With the band's top at 0.13, a line whose lower edge is at 0.16 joins it (the limit is
        // 0.17), and one at 0.18 opens the next band.
        if (!bands.empty() && o.boundingBox.minY() <= top + clusterGap) {
            // A short line beside a taller one must not lower the band's top.
            top = std::max(top, o.boundingBox.maxY());
            bands.back().push_back(std::move(o));
        } else {
            top = o.boundingBox.maxY();
            bands.push_back({std::move(o)});
        }
    }
    return bands;
}

std::string OCRClustering::selectBottomCluster(const std::vector<OCRObservation>& observations) {
    if (observations.size() < minTotalObservationsForClustering) return flatJoin(observations);
    auto bands = buildClusters(observations);
    std::erase_if(bands, [](const auto& band) { return band.size() < minObservationsForSubstantial; });
    if (bands.empty()) return flatJoin(observations);
    std::string text = joinTopDown(bands[0]);
    // A lowest band under 30 characters takes in the next one up. The merged lines are out of
    // reading order, hence the second sort.
    if (text::graphemeCount(text) < minClusterChars && bands.size() > 1) {
        auto merged = bands[0];
        merged.insert(merged.end(), bands[1].begin(), bands[1].end());
        return joinTopDown(merged);
    }
    return text;
}

}  // namespace murmurelle
