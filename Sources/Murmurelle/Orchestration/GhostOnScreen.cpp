/*
 * Draws a ghost or a correction through one surface and keeps the key interceptor in step: active
 * after each drawing, inactive on hiding.
 */
#include "Murmurelle/Orchestration/GhostOnScreen.h"

#include "Murmurelle/Orchestration/FieldPass.h"
#include "MurmurelleCore/OutputFilter.h"

namespace murmurelle {

void GhostOnScreen::install(std::unique_ptr<GhostSurface> surface, KeyInterceptor* keys) {
    MURMURELLE_CHECK_THREAD(thread_);
    surface_ = std::move(surface);
    keys_ = keys;
}

void GhostOnScreen::hideAndDisarm() {
    MURMURELLE_CHECK_THREAD(thread_);
    // Either pointer may be null, as before install; drawnCaret_ keeps its last value through a
    // hide.
    if (surface_) surface_->hide();
    if (keys_) keys_->setActive(false);
}

void GhostOnScreen::showAndArm(const std::string& ghost, const FieldPass& pass) {
    // Callers install a surface first and pass a caretRect that holds a value, since both are
    // dereferenced here.
    surface_->show(OutputFilter::forHostField(ghost), *pass.caretRect, pass.text, static_cast<long>(pass.caretIndex),
                   pass.font, pass.snapshot.elementRect);
    drawnCaret_ = pass.caretRect;
    arm();
}

void GhostOnScreen::showCorrection(const std::string& original, const std::string& suggestion,
                                   const std::optional<Rect>& word, const std::string& separatorAfterWord,
                                   const Rect& caretRect, const std::optional<FontSpec>& font) {
    if (word && surface_->isUsableWordRect(*word))
        surface_->showCorrection(original, suggestion, *word, font);
    else
        surface_->showCorrectionEstimated(original, suggestion, separatorAfterWord, caretRect, font);
    // The caret is kept even when the correction was drawn at the word's rectangle, so
    // drawnCaret() never returns a word's position.
    drawnCaret_ = caretRect;
    arm();
}

void GhostOnScreen::arm() {
    if (keys_) keys_->setActive(true);
}

}  // namespace murmurelle
