/*
 * Checks how recognised lines are grouped into vertical bands and how one band's text is chosen.
 * Lines are built from their vertical edges alone, with larger values higher up. The tests go from
 * grouping, to the two ways of joining lines, to the selection that combines them.
 */
#include "MurmurelleContext/OCRClustering.h"

#include <gtest/gtest.h>

namespace murmurelle {
namespace {

// A line from its lower and upper edge.
OCRObservation line(std::string text, double minY, double maxY) {
    // The rectangle takes a height, hence the subtraction. The horizontal extent is the same for
    // every line, so only the vertical position can separate them.
    return {std::move(text), Rect{0.1, minY, 0.5, maxY - minY}, 0.9f};
}

// The lines are given out of order, so grouping has to sort them first. "bas" ends at 0.13 and
// "milieu" starts at 0.15, a gap of 0.02 that joins; "haut" starts 0.12 above the top of "milieu"
// and opens a new band.
TEST(OCRClusteringTest, BandsFromTheBottomUp) {
    // The three-line example: the second line joins the first, the third opens its own band.
    const auto bands =
        OCRClustering::buildClusters({line("haut", 0.30, 0.33), line("bas", 0.10, 0.13), line("milieu", 0.15, 0.18)});
    ASSERT_EQ(bands.size(), 2u);
    ASSERT_EQ(bands[0].size(), 2u);
    EXPECT_EQ(bands[0][0].text, "bas");
    EXPECT_EQ(bands[0][1].text, "milieu");
    EXPECT_EQ(bands[1][0].text, "haut");

    // A gap of exactly the cluster gap above the band's top joins; a hair more does not. The band's
    // top is the highest top so far, not the last line's.
    const double top = 0.2;
    EXPECT_EQ(
        OCRClustering::buildClusters({line("a", 0.1, top), line("b", top + OCRClustering::clusterGap, 0.3)}).size(),
        1u);
    EXPECT_EQ(
        OCRClustering::buildClusters({line("a", 0.1, top), line("b", top + OCRClustering::clusterGap + 1e-9, 0.3)})
            .size(),
        2u);
    // "near" starts 0.03 above the top of "tall" but 0.28 above that of "inside", the line before
    // it. Measured from the last line, it would open a second band.
    EXPECT_EQ(
        OCRClustering::buildClusters({line("tall", 0.1, 0.5), line("inside", 0.2, 0.25), line("near", 0.53, 0.56)})
            .size(),
        1u);
    // No lines give no bands, not one empty band.
    EXPECT_TRUE(OCRClustering::buildClusters({}).empty());
}

TEST(OCRClusteringTest, JoinsKeepTheirOrders) {
    // "un" is listed second but has the highest lower edge, 0.7, so only the top-down join moves
    // it to the front.
    const std::vector<OCRObservation> lines{line("deux", 0.5, 0.55), line("un", 0.7, 0.75), line("trois", 0.5, 0.52)};
    EXPECT_EQ(OCRClustering::flatJoin(lines), "deux un trois");
    EXPECT_EQ(OCRClustering::joinTopDown(lines), "un deux trois");  // equal lower edges keep their order
    EXPECT_EQ(OCRClustering::flatJoin({}), "");
    EXPECT_EQ(OCRClustering::joinTopDown({}), "");
}

TEST(OCRClusteringTest, ChoosesTheLowestSubstantialBand) {
    // The bands below are built from pieces of these, and the space that joins the pieces counts
    // too: 14 + 1 + 14 is 29, 14 + 1 + 15 is 30.
    const std::string text29(29, 'x');
    const std::string text30(30, 'x');
    // Up to four lines are joined as given; from five on, bands matter. Bands of a single line are
    // passed over, and if no other kind exists the flat join is used. Otherwise the lowest band of
    // several lines wins, unless its text is under 30 characters and another such band lies above.
    // In the "b a" case the lines above each stand alone, so the short band stays.
    const struct {
        const char* name;
        std::vector<OCRObservation> lines;
        std::string expected;
    } kCases[] = {
        {"no line", {}, ""},
        {"four lines are joined flat, in the recogniser's order",
         {line("b", 0.1, 0.12), line("a", 0.6, 0.62), line("c", 0.13, 0.15), line("d", 0.9, 0.92)},
         "b a c d"},
        {"five lone lines are joined flat",
         {line("e", 0.1, 0.12), line("d", 0.3, 0.32), line("c", 0.5, 0.52), line("b", 0.7, 0.72), line("a", 0.9, 0.92)},
         "e d c b a"},
        {"a lone line below a two-line band is passed over",
         {line("pied", 0.02, 0.05), line("ligne deux du message qui est assez longue", 0.40, 0.43),
          line("ligne une du message", 0.45, 0.48), line("titre", 0.90, 0.93), line("menu", 0.70, 0.72)},
         "ligne une du message ligne deux du message qui est assez longue"},
        {"a lowest band of 29 characters takes the band above it, upper lines first",
         {line(text29.substr(0, 14), 0.10, 0.13), line(text29.substr(0, 14), 0.14, 0.17), line("haut 2", 0.40, 0.43),
          line("haut 1", 0.45, 0.48), line("seul", 0.90, 0.93)},
         "haut 1 haut 2 " + text29.substr(0, 14) + " " + text29.substr(0, 14)},
        {"a lowest band of 30 characters stands alone",
         {line(text30.substr(0, 14), 0.10, 0.13), line(text30.substr(0, 15), 0.14, 0.17), line("haut 2", 0.40, 0.43),
          line("haut 1", 0.45, 0.48), line("seul", 0.90, 0.93)},
         text30.substr(0, 15) + " " + text30.substr(0, 14)},
        {"a short lowest band with no band above stays",
         {line("a", 0.10, 0.13), line("b", 0.14, 0.17), line("c", 0.40, 0.43), line("d", 0.60, 0.63),
          line("e", 0.90, 0.93)},
         "b a"},
        {"characters, not bytes, are counted",
         {line("éééééééééééééé", 0.10, 0.13), line("ééééééééééééééé", 0.14, 0.17), line("haut 2", 0.40, 0.43),
          line("haut 1", 0.45, 0.48), line("seul", 0.90, 0.93)},
         "ééééééééééééééé éééééééééééééé"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OCRClustering::selectBottomCluster(c.lines), c.expected);
    }
}

}  // namespace
}  // namespace murmurelle
