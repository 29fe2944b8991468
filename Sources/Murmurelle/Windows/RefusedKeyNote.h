#pragma once

#include "Murmurelle/Orchestration/AppPorts.h"
#include "Murmurelle/Stores/Setting.h"
#include "Murmurelle/Windows/SettingBindings.h"
#include "MurmurelleBase/Observable.h"

#include <QLabel>

#include <optional>

namespace murmurelle::windows {

// Under a key picker: tells that the key chosen there is held by another program (a binding of the
// window manager), so that pressing it never reaches us, for as long as it is; hidden otherwise.
class RefusedKeyNote final : public QLabel {
public:
    // Without `refused` (a desktop that refuses nothing) the note never shows.
    RefusedKeyNote(RefusedKeys* refused, KeyInterceptor::Key key, QWidget* parent = nullptr);

    // The binding the picker holds now; none for a key switched off.
    void setBinding(std::optional<Binding> binding);

private:
    void redraw();
    void changeEvent(QEvent* event) override;

    RefusedKeys* refused_;
    KeyInterceptor::Key key_;
    std::optional<Binding> binding_;
    Subscription subscription_;
};

// The note of the key that `setting` chooses, following the choice as long as `bindings` lasts.
template <class Choice>
RefusedKeyNote* refusedKeyNote(RefusedKeys* refused, KeyInterceptor::Key key, Setting<Choice>& setting,
                               SettingBindings& bindings) {
    auto* note = new RefusedKeyNote(refused, key);
    note->setBinding(setting.get().binding());
    bindings.keep(setting.observe([note](const Choice& choice) { note->setBinding(choice.binding()); }));
    return note;
}

}  // namespace murmurelle::windows
