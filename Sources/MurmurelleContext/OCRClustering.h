#pragma once

#include "MurmurelleContext/OCRObservation.h"

#include <cstddef>
#include <string>
#include <vector>

namespace murmurelle {

// Picks, among the lines recognised above a reply field, the band nearest the field: the lowest
// group of lines that sit close together. A lone line (a header, a button) is not a band.
struct OCRClustering {
    static constexpr std::size_t minTotalObservationsForClustering = 5;
    static constexpr double clusterGap = 0.04;  // of the image height
    static constexpr std::size_t minObservationsForSubstantial = 2;
    static constexpr std::size_t minClusterChars = 30;

    static std::string selectBottomCluster(const std::vector<OCRObservation>& observations);
    // Bands bottom first; within a band, lines by rising lower edge.
    static std::vector<std::vector<OCRObservation>> buildClusters(const std::vector<OCRObservation>& observations);
    // Reading order: the highest line first.
    static std::string joinTopDown(const std::vector<OCRObservation>& observations);
    static std::string flatJoin(const std::vector<OCRObservation>& observations);
};

}  // namespace murmurelle
