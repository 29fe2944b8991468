/*
 * Writes debug traces of what was read off the screen: a captured window as a PNG and one text
 * line per recognition. Both writers first ask `enabled`, which reads the environment at each
 * call, and neither reports a failure to its caller. The image goes from `encodePNG` through
 * `writeAll` into a newly created file; the line is composed by `visibleLineText` before it is
 * appended. The environment and the clock are held by reference, so both must outlive the object.
 */
#include "MurmurelleContext/ContextTraces.h"

#include "MurmurelleBase/PrivateFile.h"
#include "MurmurelleBase/Text.h"
#include "MurmurelleBase/TraceText.h"

#include <png.h>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <vector>

namespace murmurelle {
namespace {

constexpr std::size_t bodyCap = 600;

// Scans left to right and never looks again at what it inserted. `from` must not be empty: an
// empty one is found at every position without moving `start`, and the loop would not end.
std::string replaced(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(from, start)) != std::string_view::npos; start = at + from.size())
        out.append(text.substr(start, at - start)).append(to);
    return out.append(text.substr(start));
}

// One write may take only part of the bytes, so the rest is offered again until none is left. An
// interrupted call is repeated; a return of zero counts as failure, which keeps the loop from
// spinning.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

}  // namespace

std::string encodePNG(const PixelImage& image) {
    if (image.isEmpty()) return {};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return {};
    png_infop info = png_create_info_struct(png);
    std::string bytes;
    std::vector<png_byte> row(std::size_t(image.width) * 4);
    // libpng reports an error by jumping back here, so a failure in a later png call ends in this
    // branch. `bytes` and `row` are constructed before the jump point, so the jump skips neither
    // destructor.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &bytes,
        [](png_structp p, png_bytep data, png_size_t length) {
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), length);
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.pixel(x, y);
            png_byte* out = row.data() + std::size_t(x) * 4;
            // The source holds blue first and PNG wants red first: a pixel stored as 10, 20, 30,
            // 255 is written as 30, 20, 10, 255.
            out[0] = p[2];
            out[1] = p[1];
            out[2] = p[0];
            out[3] = p[3];
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

ContextTraces::ContextTraces(const Environment& environment, const Clock& clock,
                             std::optional<std::filesystem::path> folder)
    : environment_(environment), clock_(clock), folder_(std::move(folder)) {}

std::filesystem::path ContextTraces::folder() const {
    if (folder_) return *folder_;
    return privateTraceFolder(environment_).value_or(std::filesystem::path());
}

bool ContextTraces::enabled() const {
    const auto value = environment_.get("MURMURELLE_PREDICT_LOG");
    // A variable set to nothing counts as off, and so does an empty path, which is how `folder`
    // says that there is no place to write.
    return value && !value->empty() && !folder().empty();
}

std::filesystem::path ContextTraces::captureImagePath(std::string_view bundleID) const {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock_.wallNow().time_since_epoch()).count();
    // A slash in the identifier would start a subfolder, so "a/b" becomes "a_b".
    return folder() / ("murmurelle-capture-" + replaced(bundleID, "/", "_") + "-" + std::to_string(seconds) + ".png");
}

void ContextTraces::captureImage(std::string_view bundleID, const PixelImage& image) const {
    if (!enabled()) return;
    const auto path = captureImagePath(bundleID);
    // Created afresh: an existing file, or a link planted under that name, is never written through.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string bytes = encodePNG(image);
    const bool written = !bytes.empty() && writeAll(fd, bytes);
    ::close(fd);
    // An incomplete image is removed, which also frees the name for another try within the same
    // second.
    if (!written) ::unlink(path.c_str());
}

std::string ContextTraces::visibleLineText(std::string_view bundleID, const std::optional<std::string>& text,
                                           const std::optional<std::string>& error, bool hasExclude,
                                           const std::optional<Rect>& includeRect) const {
    std::string include = "nil";
    if (includeRect)
        include = std::to_string(std::lround(includeRect->x)) + "," + std::to_string(std::lround(includeRect->y)) +
                  " " + std::to_string(std::lround(includeRect->width)) + "x" +
                  std::to_string(std::lround(includeRect->height));
    std::string body;
    if (text) {
        body = replaced(*text, "\n", "⏎");
        // Only the body is cut: for 700 characters on one line the log shows 600 and an ellipsis,
        // while `len` below still says 700.
        if (text::graphemeCount(body) > bodyCap) body = std::string(text::graphemePrefix(body, bodyCap)) + "…";
    } else {
        body = error ? "<error: " + *error + ">" : "<nil>";
    }
    return "[" + traceTimestamp(clock_.wallNow()) + "] ocr bundle=" + std::string(bundleID) +
           " excludeFocused=" + (hasExclude ? "true" : "false") + " includeROI=" + include +
           " len=" + std::to_string(text ? text::graphemeCount(*text) : 0) + " visible=" + debugQuoted(body) + "\n";
}

void ContextTraces::visibleLine(std::string_view bundleID, const std::optional<std::string>& text,
                                const std::optional<std::string>& error, bool hasExclude,
                                const std::optional<Rect>& includeRect) const {
    if (!enabled()) return;
    appendToPrivateFile(logPath(), visibleLineText(bundleID, text, error, hasExclude, includeRect));
}

}  // namespace murmurelle
