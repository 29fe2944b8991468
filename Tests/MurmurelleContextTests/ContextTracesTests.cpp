/*
 * Exercises the trace writer against a real folder under HOME. A TraceFolder supplies a fake
 * environment, which decides whether anything is written, and a fake clock, which fixes the
 * timestamps in names and lines. The first two tests call the writer, then read the files back for
 * their bytes and permission bits. The last one compares formatted lines directly, without
 * touching a file.
 */
#include "MurmurelleContext/ContextTraces.h"

#include "MurmurelleBase/Clock.h"
#include "MurmurelleBase/Environment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>

namespace murmurelle {
namespace {

namespace fs = std::filesystem;

// Read in binary so the bytes compare exactly. A file that can't be opened also gives an empty
// string, so an empty result does not prove that the file exists.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// lstat describes a link itself, not its target. A failed call gives 0, which can't pass for 0600.
unsigned mode(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? unsigned(info.st_mode & 0777) : 0u;
}

// Four bytes a pixel with no row padding: 4 × 2 gives rows of 16 bytes and 32 bytes in all.
PixelImage whiteImage(int width, int height) {
    return {width, height, std::size_t(width) * 4, std::vector<std::uint8_t>(std::size_t(width * height) * 4, 0xff)};
}

// Members are built in declaration order, so traces comes last, after the three it is given. The
// folder itself is created only afterwards, in the constructor body. HOME must be set, since a
// path can't be made from a null pointer.
struct TraceFolder {
    TraceFolder() { fs::create_directories(folder); }
    ~TraceFolder() { fs::remove_all(folder); }
    const fs::path folder = fs::path(std::getenv("HOME")) / "traces";
    FakeEnvironment environment;
    // 2026-01-31T08:05:09Z
    FakeClock clock{WallTime(std::chrono::seconds(1769846709))};
    ContextTraces traces{environment, clock, folder};
};

TEST(ContextTracesTest, WrittenOnlyWhileAsked) {
    TraceFolder t;
    t.traces.visibleLine("org.example.Mail", "Bonjour", std::nullopt, true, std::nullopt);
    t.traces.captureImage("org.example.Mail", whiteImage(4, 2));
    // Set but empty counts as not asked, just like unset.
    t.environment.set("MURMURELLE_PREDICT_LOG", "");
    t.traces.visibleLine("org.example.Mail", "Bonjour", std::nullopt, true, std::nullopt);
    EXPECT_TRUE(fs::is_empty(t.folder));

    t.environment.set("MURMURELLE_PREDICT_LOG", "1");
    t.traces.visibleLine("org.example.Mail", "Bonjour", std::nullopt, true, std::nullopt);
    // The slash becomes an underscore in the file name; kept, it would name a subfolder.
    t.traces.captureImage("org.example/Mail", whiteImage(4, 2));
    const fs::path image = t.folder / "murmurelle-capture-org.example_Mail-1769846709.png";
    ASSERT_TRUE(fs::exists(image));
    // A PNG file starts with one non-ASCII byte, then these three letters.
    EXPECT_EQ(contents(image).substr(1, 3), "PNG");
    EXPECT_EQ(mode(image), 0600u);
    EXPECT_EQ(mode(t.traces.logPath()), 0600u);

    // One image per application and second: the file there is left alone.
    const auto first = contents(image);
    // The clock has not moved, so the path is the same; the larger image would change the bytes if
    // it were written.
    t.traces.captureImage("org.example/Mail", whiteImage(8, 8));
    EXPECT_EQ(contents(image), first);
}

// Someone else's link under the trace's name must not receive screen text or the window's image.
TEST(ContextTracesTest, NeverThroughAPlantedLink) {
    TraceFolder t;
    t.environment.set("MURMURELLE_PREDICT_LOG", "1");
    const fs::path target = t.folder / "target";
    std::ofstream(target) << "";
    fs::create_symlink(target, t.traces.logPath());
    fs::create_symlink(target, t.traces.captureImagePath("org.example.Mail"));
    t.traces.visibleLine("org.example.Mail", "secret", std::nullopt, false, std::nullopt);
    t.traces.captureImage("org.example.Mail", whiteImage(4, 2));
    EXPECT_EQ(contents(target), "");

    fs::remove(t.traces.logPath());
    std::ofstream(t.traces.logPath()) << "";
    // Set explicitly, because the mode ofstream leaves depends on the process's umask.
    fs::permissions(t.traces.logPath(), fs::perms(0644));
    t.traces.visibleLine("org.example.Mail", "secret", std::nullopt, false, std::nullopt);
    EXPECT_EQ(contents(t.traces.logPath()), "");  // readable by others: refused
}

TEST(ContextTracesTest, LineFormat) {
    TraceFolder t;
    // Halves round up (10.5 to 11, 80.5 to 81) and 599.4 goes down to 599. The length counts
    // characters before escaping: the first text has 18, though "à" takes two bytes, and the tab
    // counts as one.
    const struct {
        std::optional<std::string> text;
        std::optional<std::string> error;
        bool hasExclude;
        std::optional<Rect> include;
        std::string line;
    } kCases[] = {
        {"Bonjour\n\"à\" \\ vous", std::nullopt, true, Rect{10.5, 120, 599.4, 80.5},
         "[2026-01-31T08:05:09Z] ocr bundle=b excludeFocused=true includeROI=11,120 599x81 len=18 "
         "visible=\"Bonjour⏎\\\"à\\\" \\\\ vous\"\n"},
        {std::nullopt, "capture failed: gone", false, std::nullopt,
         "[2026-01-31T08:05:09Z] ocr bundle=b excludeFocused=false includeROI=nil len=0 "
         "visible=\"<error: capture failed: gone>\"\n"},
        {std::nullopt, std::nullopt, false, std::nullopt,
         "[2026-01-31T08:05:09Z] ocr bundle=b excludeFocused=false includeROI=nil len=0 visible=\"<nil>\"\n"},
        {"a\tb", std::nullopt, false, std::nullopt,
         "[2026-01-31T08:05:09Z] ocr bundle=b excludeFocused=false includeROI=nil len=3 visible=\"a\\tb\"\n"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(t.traces.visibleLineText("b", c.text, c.error, c.hasExclude, c.include), c.line);

    // The length still reports all 700 characters although only 600 are shown before the ellipsis.
    const std::string line = t.traces.visibleLineText("b", std::string(700, 'x'), std::nullopt, false, std::nullopt);
    EXPECT_NE(line.find("len=700 visible=\"" + std::string(600, 'x') + "…\""), std::string::npos);
}

}  // namespace
}  // namespace murmurelle
