#pragma once

#include "Murmurelle/Orchestration/AppSurfaces.h"
#include "MurmurelleBase/Geometry.h"
#include "MurmurelleBase/ThreadChecker.h"
#include "MurmurelleInput/KeyInterceptor.h"
#include "MurmurellePlatform/TextMeasurement.h"

#include <memory>
#include <optional>
#include <string>

namespace murmurelle {

struct FieldPass;

// The ghost's window and the keys armed while it shows: the keys are armed only over a ghost or a
// correction the user can see, and go with it. Main thread only.
class GhostOnScreen {
public:
    // At launch: the window, and the keys (none: not armed).
    void install(std::unique_ptr<GhostSurface> surface, KeyInterceptor* keys);

    // The one place the ghost goes: its keys go with it, so none is taken from the host over nothing.
    void hideAndDisarm();
    // `ghost` at the pass's caret, drawn as Tab would write it: a bidirectional override must not show
    // the user another text.
    void showAndArm(const std::string& ghost, const FieldPass& pass);
    // A correction beside the misspelt word, or placed from the caret when the host gave no usable
    // rectangle for the word.
    void showCorrection(const std::string& original, const std::string& suggestion, const std::optional<Rect>& word,
                        const std::string& separatorAfterWord, const Rect& caretRect,
                        const std::optional<FontSpec>& font);
    // The ghost or correction drawn already is shown still: its keys are armed again.
    void arm();

    bool visible() const { return surface_ && surface_->isVisible(); }
    // The caret the ghost or a correction was last drawn at, shown still or not.
    const std::optional<Rect>& drawnCaret() const { return drawnCaret_; }
    GhostSurface* surface() { return surface_.get(); }

private:
    std::unique_ptr<GhostSurface> surface_;
    std::optional<Rect> drawnCaret_;
    KeyInterceptor* keys_ = nullptr;
    ThreadChecker thread_;
};

}  // namespace murmurelle
