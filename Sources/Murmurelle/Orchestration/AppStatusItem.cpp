#include "Murmurelle/Orchestration/MurmurelleAppDelegate.h"

#include "Murmurelle/Stores/PreferencesStore.h"
#include "MurmurelleLog/Log.h"

namespace murmurelle {

void MurmurelleAppDelegate::installStatusItem() {
    // The full menu (counters, switches, windows) comes with the status item; for now the items
    // that start-up and quitting need.
    statusMenu_.items.clear();
    statusMenu_.items.push_back(MenuItem::label("Murmurelle"));
    statusMenu_.items.push_back(MenuItem::separator());
    statusMenu_.items.push_back(MenuItem::command("Instructions personnalisées…", [weak = weak()] {
        if (auto self = weak.lock()) self->customInstructions_->show();
    }));
    statusMenu_.items.push_back(MenuItem::separator());
    statusMenu_.items.push_back(MenuItem::command("Quitter", [weak = weak()] {
        if (auto self = weak.lock()) self->quit();
    }));
    statusItem_ = parts_.surfaces.makeStatusMenu();
    if (!statusItem_->install(statusMenu_)) Log::info(LogModule::ui, "status_item_unavailable");
    refreshLivingIcon();
}

void MurmurelleAppDelegate::refreshLivingIcon() {
    // The icon's states follow the pass; until then it shows listening, or disabled when switched off.
    const IconState state = store_.enabled.get() ? IconState::listening : IconState::disabled;
    if (currentIconState_ == state || !statusItem_) return;
    currentIconState_ = state;
    statusItem_->setIcon(state);
}

void MurmurelleAppDelegate::installGlobalHotkey() {
    // The two global shortcuts (switch on/off, context off) come with the status item.
}

}  // namespace murmurelle
