#pragma once

#include "Murmurelle/DesktopParts.h"
#include "Murmurelle/Orchestration/AppPorts.h"
#include "MurmurelleBase/Folders.h"
#include "MurmurelleBase/SerialQueue.h"
#include "MurmurelleContext/AppContextProbe.h"
#include "MurmurelleContext/CaretResolver.h"
#include "MurmurelleContext/ClipboardReader.h"
#include "MurmurelleContext/ContextEnricher.h"
#include "MurmurelleContext/OCRCaretLocator.h"
#include "MurmurelleContext/ScreenCapturer.h"
#include "MurmurelleContext/VisionOCR.h"
#include "MurmurellePlatform/TesseractTextRecognizer.h"

namespace murmurelle {

// The context enricher and its screen capturer, as start-up and the settings drive them, and the
// caret resolver with its own capturer and recogniser. Made and destroyed on the main thread.
class EnricherScreenContext final : public ScreenContextControl {
public:
    EnricherScreenContext(DesktopParts& desktop, const Folders& folders, Executor& main, const Clock& clock,
                          const Environment& environment);
    // The queues' tasks call the readers below them, which go before them: they stop first. Replies
    // the capturers and the recognisers post to them afterwards are dropped, and the threads of those
    // are joined as they go.
    ~EnricherScreenContext() override;

    void setCaptureEnabled(bool enabled, UniqueFunction<void()> done) override;
    void setOCRLanguages(std::vector<std::string> languages) override;
    bool hasCapturePermission() override;
    void forcePermissionPrompt(UniqueFunction<void()> done) override;
    void isCapturing(UniqueFunction<void(bool)> done) override;
    void invalidate() override;
    void noteFrontmost(const std::string& bundleID) override;
    void snapshot(std::optional<Rect> focusedFieldRect, ContextDone done) override;
    std::optional<Rect> resolveCaret(const AXSnapshot& snapshot, UniqueFunction<void()> onRefined) override;
    std::optional<CalibratedMetrics> calibration(const std::string& bundleID) override;

private:
    Executor& main_;
    SerialQueue queue_{"context"};
    SerialQueue caretQueue_{"context.ocr-caret"};
    TesseractTextRecognizer recognizer_;
    AppContextProbe probe_;
    ClipboardReader clipboard_;
    ScreenCapturer capturer_;
    VisionOCR ocr_;
    ContextEnricher enricher_;
    // The caret locator recognises on its own thread: it shares no recogniser with the enricher.
    ScreenCapturer caretCapturer_;
    TesseractTextRecognizer caretRecognizer_;
    OCRCaretLocator locator_;
    CaretEstimator estimator_;
    CaretResolver resolver_;
};

}  // namespace murmurelle
