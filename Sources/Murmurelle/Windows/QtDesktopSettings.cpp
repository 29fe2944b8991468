/*
 * Opens no settings page for any pane, and shows a file by opening its parent folder, without
 * selecting the file.
 */
#include "Murmurelle/Windows/QtDesktopSettings.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace murmurelle {

bool QtDesktopSettings::openPane(SettingsPane) {
    return false;
}

bool QtDesktopSettings::revealFile(const std::filesystem::path& file) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.parent_path().string())));
}

}  // namespace murmurelle
