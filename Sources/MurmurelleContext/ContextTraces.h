#pragma once

#include "MurmurelleBase/Clock.h"
#include "MurmurelleBase/Environment.h"
#include "MurmurelleBase/Geometry.h"
#include "MurmurellePlatform/PixelImage.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace murmurelle {

// The context enricher's debug traces, written only while MURMURELLE_PREDICT_LOG holds a value (read
// at every call): the captured window as "murmurelle-capture-<bundle>-<seconds>.png" and one line per
// recognition appended to "murmurelle-ocr.log", both in `folder` (by default the private trace folder
// of the program's other traces; no trace at all when there is none). They hold screen text and whole
// window images, so both are this user's alone: the log is appended only to a regular file of ours
// with mode 0600, never through a link; the image is created afresh (never over an existing file)
// with mode 0600. A trace that cannot be written is dropped silently.
class ContextTraces {
public:
    ContextTraces(const Environment& environment, const Clock& clock,
                  std::optional<std::filesystem::path> folder = std::nullopt);

    bool enabled() const;
    // At most one image per application and second: an existing file is left alone.
    void captureImage(std::string_view bundleID, const PixelImage& image) const;
    // `text` absent: the error's description when there was one.
    void visibleLine(std::string_view bundleID, const std::optional<std::string>& text,
                     const std::optional<std::string>& error, bool hasExclude,
                     const std::optional<Rect>& includeRect) const;

    std::filesystem::path captureImagePath(std::string_view bundleID) const;
    std::filesystem::path logPath() const { return folder() / "murmurelle-ocr.log"; }
    std::string visibleLineText(std::string_view bundleID, const std::optional<std::string>& text,
                                const std::optional<std::string>& error, bool hasExclude,
                                const std::optional<Rect>& includeRect) const;

private:
    const Environment& environment_;
    const Clock& clock_;
    std::filesystem::path folder() const;
    const std::optional<std::filesystem::path> folder_;
};

// The image as PNG bytes (RGBA, 8 bits); empty when it cannot be encoded.
std::string encodePNG(const PixelImage& image);

}  // namespace murmurelle
