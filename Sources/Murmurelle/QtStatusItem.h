#pragma once

#include "Murmurelle/Orchestration/AppSurfaces.h"

#include <QColor>
#include <QPixmap>

#include <memory>
#include <optional>
#include <vector>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace murmurelle {

// The status icon of a state, `size` pixels square: the monochrome looks in `foreground` (the tray's
// text colour), the suggesting look in the accent of the light or dark appearance, the capturing eye
// in blue; each at its state's opacity.
QPixmap drawStatusIcon(IconState state, int size, const QColor& foreground, bool dark);

// The status item: a tray icon with a menu built from the plain menu model. On a desktop without a
// tray (the offscreen platform, some window managers) the menu is still built, and `install` says
// that it cannot be shown. The icon keeps the last state asked for, drawn or not: a tray that
// appears later (a panel started after the program) shows that state, not the idle look.
class QtStatusItem final : public StatusMenuSurface {
public:
    QtStatusItem();
    ~QtStatusItem() override;

    bool install(MenuModel model) override;
    void refresh(const MenuModel& model) override;
    void setIcon(IconState state) override;

    QMenu* menu() { return menu_.get(); }
    QSystemTrayIcon* tray() { return tray_.get(); }

private:
    void drawIcon();

    MenuModel model_;
    std::optional<IconState> state_;  // the last one asked for; none yet is the idle look
    std::unique_ptr<QMenu> menu_;
    std::vector<QAction*> actions_;  // one an item, separators included, owned by the menu
    std::unique_ptr<QSystemTrayIcon> tray_;
};

}  // namespace murmurelle
