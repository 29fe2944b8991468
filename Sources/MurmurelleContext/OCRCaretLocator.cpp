/*
 * Takes a request for a caret through three asynchronous steps: `locate` posts it to the worker's
 * queue, `start` checks it and captures the window, and `recognise` crops the element out and has
 * its characters read, which `flatten` and `match` then turn into a caret. A single `Attempt`
 * carries the inputs and the reply, and is moved from callback to callback, so one step owns it at
 * a time. The geometry helpers convert between screen points and image pixels in both directions.
 */
#include "MurmurelleContext/OCRCaretLocator.h"

#include "MurmurelleBase/WeakPtr.h"
#include "MurmurelleLog/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace murmurelle {
namespace {

void warn(EventName event) {
    Log::warn(LogModule::context, event);
}

}  // namespace

// One call's inputs and its reply. `replyTo` is a bare pointer, so the caller's executor must
// still exist when the attempt finishes.
struct OCRCaretLocator::Attempt {
    Rect elementRect;
    std::string bundleID;
    std::string text;
    std::int64_t caretIndex = 0;
    Executor* replyTo = nullptr;
    Completion done;

    // Moves `done` out, so an attempt can be finished only once; each path in the worker returns
    // or ends right after calling this.
    void finish(std::optional<OCRCaretResult> result) {
        replyTo->post([done = std::move(done), result]() mutable { done(result); });
    }
};

// The locator's side on its queue: made, called and destroyed there, so that a reply that comes back
// there can tell for sure whether it still lives.
class OCRCaretLocator::Worker {
public:
    Worker(ScreenCapturer& capturer, TextRecognizer& recognizer, std::vector<std::string> languages, Executor& queue)
        : capturer_(capturer), recognizer_(recognizer), languages_(std::move(languages)), queue_(queue) {}

    void start(std::unique_ptr<Attempt> attempt);

private:
    void recognise(std::unique_ptr<Attempt> attempt, ScreenCapture capture);

    ScreenCapturer& capturer_;
    TextRecognizer& recognizer_;
    const std::vector<std::string> languages_;
    Executor& queue_;
    // Members are destroyed in reverse order, so the factory goes before the members that a
    // callback would use through its weak pointer.
    WeakPtrFactory<Worker> weak_{this};  // last
};

OCRCaretLocator::OCRCaretLocator(ScreenCapturer& capturer, TextRecognizer& recognizer,
                                 std::vector<std::string> languages, Executor& queue)
    : worker_(queue, std::ref(capturer), std::ref(recognizer), std::move(languages), std::ref(queue)) {}

OCRCaretLocator::~OCRCaretLocator() = default;

void OCRCaretLocator::locate(Rect elementRect, std::string bundleID, std::string text, std::int64_t caretIndex,
                             Executor& replyTo, Completion done) {
    worker_.post([attempt = std::make_unique<Attempt>(Attempt{elementRect, std::move(bundleID), std::move(text),
                                                              caretIndex, &replyTo, std::move(done)})](
                     Worker& worker) mutable { worker.start(std::move(attempt)); });
}

void OCRCaretLocator::Worker::start(std::unique_ptr<Attempt> attempt) {
    const Rect element = attempt->elementRect;  // a copy: the attempt moves into the reply below
    // With an index below 1 no character stands before the caret, so there is nothing to align it
    // with.
    if (element.isEmpty() || attempt->caretIndex < 1) return attempt->finish(std::nullopt);
    if (element.width > maxElementWidth || element.height > maxElementHeight) {
        warn("ocr_caret_element_too_large");
        return attempt->finish(std::nullopt);
    }
    if (!capturer_.hasPermission()) return attempt->finish(std::nullopt);
    // A copy, because the callback built in the same call takes the attempt away, and the order in
    // which arguments are evaluated is not fixed.
    const std::string bundleID = attempt->bundleID;
    capturer_.capture(bundleID, element, queue_,
                      [self = weak_.weakPtr(), attempt = std::move(attempt)](ScreenCaptureOutcome outcome) mutable {
                          if (!self) return;
                          if (auto* capture = std::get_if<ScreenCapture>(&outcome))
                              return self->recognise(std::move(attempt), std::move(*capture));
                          warn("ocr_caret_capture_failed");
                          attempt->finish(std::nullopt);
                      });
}

void OCRCaretLocator::Worker::recognise(std::unique_ptr<Attempt> attempt, ScreenCapture capture) {
    const PixelImage& image = capture.image;
    const Rect& window = capture.windowFrame;
    // `cropRect` divides by the window's width and `screenRectOfCrop` by the image's, so empty
    // ones must stop here.
    if (image.isEmpty() || window.isEmpty()) return attempt->finish(std::nullopt);
    const auto pixels = cropRect(attempt->elementRect, window, image.width, image.height);
    PixelImage cropped = pixels ? crop(image, *pixels) : PixelImage{};
    // A missing rectangle also yields an empty image, so past this check `pixels` holds a value
    // and may be dereferenced.
    if (cropped.isEmpty()) {
        warn("ocr_caret_crop_failed");
        return attempt->finish(std::nullopt);
    }
    // The boxes come back normalised to the crop, so they map onto what the crop shows: the element
    // rectangle itself only when no image edge cut it.
    const Rect target = screenRectOfCrop(*pixels, window, image.width);

    TextRecognitionRequest request;
    request.languages = languages_;
    request.usesLanguageCorrection = false;
    request.wantsCharacterBoxes = true;
    recognizer_.recognize(
        std::move(cropped), std::move(request), queue_,
        [self = weak_.weakPtr(), attempt = std::move(attempt), target](TextRecognitionResult result) mutable {
            if (!self) return;
            if (result.error) {
                warn("ocr_caret_recognise_failed");
                return attempt->finish(std::nullopt);
            }
            const auto chars = flatten(std::move(result.lines), target);
            if (chars.empty()) return attempt->finish(std::nullopt);
            attempt->finish(match(attempt->text, attempt->caretIndex, chars));
        });
}

std::optional<Rect> OCRCaretLocator::cropRect(const Rect& element, const Rect& windowFrame, int imageWidth,
                                              int imageHeight) {
    // The element's part inside the image: an edge that cuts it moves the crop's far side too, so
    // that nothing beside the element is read as part of it.
    const double s = imageWidth / windowFrame.width;
    // With a window at x 100, 800 points wide, and an image of 1600 pixels, the scale is 2. An
    // element from x 90 to 300 gives a left edge of -20, raised to 0, and a right edge of 400: the
    // crop is 400 pixels wide, not 420.
    const double left = std::max(0.0, s * (element.minX() - windowFrame.minX()));
    const double top = std::max(0.0, s * (element.minY() - windowFrame.minY()));
    const double right = std::min(double(imageWidth), s * (element.maxX() - windowFrame.minX()));
    const double bottom = std::min(double(imageHeight), s * (element.maxY() - windowFrame.minY()));
    // An element wholly outside the window gives a far edge before the near one, and this negative
    // size is refused here too.
    if (!(right - left > minCropPixels) || !(bottom - top > minCropPixels)) return std::nullopt;
    // Rounds outwards so that no partly covered pixel is lost: 10.4 to 20.2 becomes x 10 and width
    // 11. The image's edges are whole numbers, so rounding up cannot pass them.
    const double x = std::floor(left), y = std::floor(top);
    return Rect{x, y, std::ceil(right) - x, std::ceil(bottom) - y};
}

Rect OCRCaretLocator::screenRectOfCrop(const Rect& crop, const Rect& windowFrame, int imageWidth) {
    // The inverse of the scale in `cropRect`: at 0.5 points per pixel, a crop at 0 and 400 wide in
    // a window at x 100 covers 100 to 300 on screen.
    const double pointsPerPixel = windowFrame.width / imageWidth;
    return Rect{windowFrame.minX() + crop.x * pointsPerPixel, windowFrame.minY() + crop.y * pointsPerPixel,
                crop.width * pointsPerPixel, crop.height * pointsPerPixel};
}

PixelImage OCRCaretLocator::crop(const PixelImage& image, const Rect& pixels) {
    const int left = int(pixels.x), top = int(pixels.y), width = int(pixels.width), height = int(pixels.height);
    // The copy below reads raw memory, so a rectangle reaching past the image gives an empty
    // result instead.
    if (left < 0 || top < 0 || width <= 0 || height <= 0 || left + width > image.width || top + height > image.height)
        return {};
    // The crop's rows are packed at 4 bytes per pixel, whatever the length of the source's rows,
    // which is why they are copied one by one.
    PixelImage out{width, height, std::size_t(width) * 4, {}};
    out.bgra.resize(out.bytesPerRow * std::size_t(height));
    for (int row = 0; row < height; ++row)
        std::memcpy(out.bgra.data() + std::size_t(row) * out.bytesPerRow, image.pixel(left, top + row),
                    out.bytesPerRow);
    return out;
}

}  // namespace murmurelle
