#pragma once

#include "MurmurelleBase/Executor.h"
#include "MurmurelleBase/Lifetime.h"
#include "MurmurellePersonalization/TypingHistoryEntry.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace murmurelle {

class TypingHistoryStore;

// What the history viewer shows: the most recent entries of the personal history, newest first, loaded
// each time the view comes on screen. It only reads.
class HistoryViewerRoot final : public QWidget {
public:
    static constexpr int entryLimit = 500;

    HistoryViewerRoot(TypingHistoryStore& history, Executor& mainExecutor, bool excludedFromCapture,
                      QWidget* parent = nullptr);

    const std::vector<TypingHistoryEntry>& entries() const { return entries_; }
    bool loaded() const { return loaded_; }
    const QLabel& countLabel() const { return *count_; }
    const QLabel& placeholderDescription() const { return *placeholderDescription_; }
    const QLabel& footer() const { return *footer_; }
    bool showsList() const;
    // The rows as they stand: for each, its texts from top to bottom, left to right.
    std::vector<std::vector<QString>> rowTexts() const;

    // The footer's words, with the capture promise only where the desktop keeps it.
    static QString footerText(bool excludedFromCapture);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void load();
    void showEntries(std::vector<TypingHistoryEntry> entries);
    QWidget* makeRow(const TypingHistoryEntry& entry) const;

    TypingHistoryStore& history_;
    Executor& mainExecutor_;
    std::vector<TypingHistoryEntry> entries_;
    bool loaded_ = false;
    QLabel* count_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QWidget* rows_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QLabel* placeholderDescription_ = nullptr;
    QLabel* footer_ = nullptr;
    Lifetime lifetime_;  // last: a load that ends after the view is gone is dropped
};

// The window "Vos données collectées", built at the first `show()` and kept for the run.
class HistoryViewerWindow {
public:
    // Keeps the window's contents out of screen captures where the desktop can; answers whether it did.
    using CaptureExclusion = std::function<bool(QWidget& window)>;

    HistoryViewerWindow(TypingHistoryStore& history, Executor& mainExecutor, CaptureExclusion excludeFromCapture = {});
    ~HistoryViewerWindow();
    HistoryViewerWindow(const HistoryViewerWindow&) = delete;
    HistoryViewerWindow& operator=(const HistoryViewerWindow&) = delete;

    void show();
    QWidget* window() { return window_.get(); }
    HistoryViewerRoot* root() { return root_; }

private:
    TypingHistoryStore& history_;
    Executor& mainExecutor_;
    CaptureExclusion excludeFromCapture_;
    std::unique_ptr<QWidget> window_;
    HistoryViewerRoot* root_ = nullptr;
};

}  // namespace murmurelle
