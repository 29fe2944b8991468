/*
 * A warning label under a key picker, visible only while the list of refused keys holds this
 * note's key with its current binding. A change of the list or of the binding leads to redraw(),
 * which decides both text and visibility.
 */
#include "Murmurelle/Windows/RefusedKeyNote.h"

#include "Murmurelle/Windows/Accent.h"
#include "Murmurelle/Windows/GroupedForm.h"
#include "MurmurelleInput/KeyNames.h"

#include <QEvent>

#include <algorithm>

namespace murmurelle::windows {

// `refused` may be null: the note then subscribes to nothing and stays hidden.
RefusedKeyNote::RefusedKeyNote(RefusedKeys* refused, KeyInterceptor::Key key, QWidget* parent)
    : QLabel(parent), refused_(refused), key_(key) {
    setFont(calloutFont());
    setWordWrap(true);
    setTextColor(*this, sangDeBoeuf(isDark(palette())));
    if (refused_) subscription_ = refused_->observe([this](const auto&) { redraw(); });
    redraw();
}

void RefusedKeyNote::setBinding(std::optional<Binding> binding) {
    binding_ = binding;
    redraw();
}

// The refusal counts only for the binding it was found with: a key just chosen is tried again first.
void RefusedKeyNote::redraw() {
    bool held = false;
    if (refused_ && binding_) {
        const auto& keys = refused_->get();
        held = std::any_of(keys.begin(), keys.end(), [this](const KeyInterceptor::Refusal& refusal) {
            return refusal.key == key_ && refusal.binding == *binding_;
        });
    }
    // The text is set only when held, which implies a binding, so *binding_ is never read while
    // empty.
    if (held)
        setText(QStringLiteral("⚠ %1 est déjà pris par le bureau (un raccourci du gestionnaire de fenêtres) : "
                               "Murmurelle ne le reçoit pas. Choisissez-en un autre ci-dessus.")
                    .arg(QString::fromStdString(keyName(*binding_))));
    setVisible(held);
}

// The colour is picked for a light or dark palette, so it must be picked again when the palette
// changes.
void RefusedKeyNote::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) setTextColor(*this, sangDeBoeuf(isDark(palette())));
    QLabel::changeEvent(event);
}

}  // namespace murmurelle::windows
