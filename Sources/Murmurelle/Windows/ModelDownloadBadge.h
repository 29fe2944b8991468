#pragma once

#include "Murmurelle/Runtime/ModelDownloadManager.h"
#include "MurmurelleCore/DownloadableModel.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace murmurelle::windows {

// The download state of one model file, with the action that fits it: a download button, a progress
// bar, "Installé", or "échec" with a retry. It keeps no state: it shows what the manager says and
// redraws at each of its changes.
class ModelDownloadBadge : public QWidget {
public:
    ModelDownloadBadge(ModelDownloadManager& manager, DownloadableModel model, QWidget* parent = nullptr);

    // What the badge shows now, for tests and for a person reading the picture.
    QPushButton& downloadButton() const { return *download_; }
    QPushButton& retryButton() const { return *retry_; }
    QProgressBar& progressBar() const { return *progress_; }
    QLabel& percentLabel() const { return *percent_; }
    QLabel& installedLabel() const { return *installedText_; }
    QLabel& failedLabel() const { return *failed_; }

    static QString percentText(double progress);

private:
    void redraw();
    void changeEvent(QEvent* event) override;

    ModelDownloadManager& manager_;
    const DownloadableModel model_;
    QWidget* downloading_;
    QProgressBar* progress_;
    QLabel* percent_;
    QPushButton* download_;
    QWidget* installed_;
    QLabel* installedText_;
    QWidget* failedRow_;
    QLabel* failed_;
    QPushButton* retry_;
    Subscription subscription_;
};

}  // namespace murmurelle::windows
