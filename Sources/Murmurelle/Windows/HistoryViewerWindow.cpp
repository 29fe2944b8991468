/*
 * Displays the most recent history entries, newest first, or a placeholder when there are none.
 * Each show event of the root asks the store for entries; the answer comes through the main
 * executor, is reversed and replaces all rows in showEntries(). The window object creates its
 * window and root once and reuses them, so reopening it refreshes the list through that same show
 * event. The placeholder's text tells apart loading, an unavailable history and an empty one.
 */
#include "Murmurelle/Windows/HistoryViewerWindow.h"

#include "Murmurelle/Windows/WindowStyle.h"
#include "MurmurellePersonalization/TypingHistoryStore.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace murmurelle {
namespace {

QString timeText(WallTime time) {
    // QDateTime counts milliseconds from the Unix epoch and gives local time, which is then
    // written in the short form of the system's locale.
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return QLocale::system().toString(QDateTime::fromMSecsSinceEpoch(millis), QLocale::ShortFormat);
}

// A wrapping label cut after `lines` lines.
QLabel* linesLabel(const QString& text, const QFont& font, Ink ink, int lines) {
    auto* label = new QLabel(text);
    label->setFont(font);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The height limit does the cutting, without an ellipsis: with a line spacing of 15 pixels,
    // two lines give 15 × 2 + 2 = 32 pixels.
    label->setMaximumHeight(QFontMetrics(font).lineSpacing() * lines + 2);
    setInk(*label, ink);
    return label;
}

}  // namespace

QString HistoryViewerRoot::footerText(bool excludedFromCapture) {
    const QString privacy = QStringLiteral("Données chiffrées sur ton ordinateur, jamais envoyées.");
    // Without the exclusion the first sentence is left out, so the footer never announces an
    // effect the caller did not report.
    if (!excludedFromCapture) return privacy;
    return QStringLiteral("Cette fenêtre désactive les captures d'écran système. ") + privacy;
}

HistoryViewerRoot::HistoryViewerRoot(TypingHistoryStore& history, Executor& mainExecutor, bool excludedFromCapture,
                                     QWidget* parent)
    : QWidget(parent), history_(history), mainExecutor_(mainExecutor) {
    setMinimumSize(480, 320);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 0);
    header->addWidget(headlineLabel(QStringLiteral("Vos données collectées")));
    header->addStretch(1);
    count_ = calloutLabel({}, Ink::secondary);
    count_->setWordWrap(false);
    header->addWidget(count_);
    stack->addLayout(header);

    // The order in which pages are added matters: the placeholder becomes index 0 and the list
    // index 1, the numbers that showEntries() and showsList() rely on.
    content_ = new QStackedWidget;
    auto* placeholder = new QWidget;
    auto* placeholderStack = new QVBoxLayout(placeholder);
    placeholderStack->addStretch(1);
    auto* tray = new QLabel(QStringLiteral("▭"));
    QFont trayFont;
    trayFont.setPointSizeF(30);
    tray->setFont(trayFont);
    setInk(*tray, Ink::secondary);
    auto* title = new QLabel(QStringLiteral("Aucune donnée"));
    QFont titleFont;
    titleFont.setPointSizeF(14);
    titleFont.setBold(true);
    title->setFont(titleFont);
    placeholderDescription_ = calloutLabel({}, Ink::secondary);
    placeholderDescription_->setAlignment(Qt::AlignHCenter);
    for (auto* label : {tray, title}) placeholderStack->addWidget(label, 0, Qt::AlignHCenter);
    placeholderStack->addWidget(placeholderDescription_);
    placeholderStack->addStretch(1);
    content_->addWidget(placeholder);

    auto* scroll = new QScrollArea;
    // Lets the rows take the width of the viewport, so their labels wrap instead of needing the
    // disabled horizontal bar.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rows_ = new QWidget;
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(16, 4, 16, 4);
    rowsLayout_->setSpacing(6);
    scroll->setWidget(rows_);
    content_->addWidget(scroll);
    stack->addWidget(content_, 1);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 0, 16, 12);
    footer_ = calloutLabel(footerText(excludedFromCapture), Ink::tertiary);
    footer->addWidget(footer_, 1);
    stack->addLayout(footer);

    // Puts the widgets in their empty state through the normal path. That call also marks the root
    // as loaded and writes the empty-history text, so the two lines after it must follow to
    // restore the loading state until the first answer.
    showEntries({});
    loaded_ = false;
    placeholderDescription_->setText(QStringLiteral("Chargement…"));
}

bool HistoryViewerRoot::showsList() const {
    return content_->currentIndex() == 1;
}

void HistoryViewerRoot::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Every show asks again, so entries added while the window was hidden appear. Earlier rows
    // stay in place until the answer arrives.
    load();
}

void HistoryViewerRoot::load() {
    // At most `entryLimit` entries are requested. The guard is tied to the root's lifetime,
    // because the answer may arrive after the window has been destroyed.
    history_.recentEntries(entryLimit, mainExecutor_,
                           guarded(lifetime_.watch(), [this](TypingHistoryStore::Entries oldestFirst) {
                               // The store hands over the oldest first: entries 1, 2, 3 become 3,
                               // 2, 1, so the newest ends up at the top.
                               std::reverse(oldestFirst.begin(), oldestFirst.end());
                               showEntries(std::move(oldestFirst));
                           }));
}

void HistoryViewerRoot::showEntries(std::vector<TypingHistoryEntry> entries) {
    // The entries go in before `loaded`, so the placeholder never tells "nothing" over entries on their way.
    entries_ = std::move(entries);
    // Taking an item out of a layout passes its ownership to the caller, and the item does not own
    // its widget, so both are deleted. For the trailing stretch widget() is null, and deleting
    // null does nothing.
    while (auto* item = rowsLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto& entry : entries_) rowsLayout_->addWidget(makeRow(entry));
    // The loop above removed the previous stretch too. It is added again after the rows, so that a
    // short list stays at the top.
    rowsLayout_->addStretch(1);
    count_->setText(QString::number(entries_.size()) + QStringLiteral(" entrées"));
    content_->setCurrentIndex(entries_.empty() ? 0 : 1);
    loaded_ = true;
    // Collecting may well be on: the history it would fill is closed for want of its key.
    placeholderDescription_->setText(
        history_.isOffForWantOfKey()
            ? QStringLiteral("L'historique est désactivé : le trousseau de clés n'a pas répondu ou a refusé "
                             "l'accès. Déverrouille-le, puis relance Murmurelle.")
            : QStringLiteral(
                  "Active la collecte dans Préférences > Personnalisation et accepte quelques suggestions."));
}

QWidget* HistoryViewerRoot::makeRow(const TypingHistoryEntry& entry) const {
    auto* row = new QWidget;
    auto* stack = new QVBoxLayout(row);
    stack->setContentsMargins(0, 2, 0, 2);
    stack->setSpacing(2);
    auto* line = new QHBoxLayout;
    const QFont mono = monospacedFont(9);
    auto* time = linesLabel(timeText(entry.timestamp), mono, Ink::secondary, 1);
    // An entry without an application identifier gets a dash, which keeps the number of labels on
    // the first line constant.
    auto* bundle = linesLabel(entry.bundleID ? QString::fromStdString(*entry.bundleID) : QStringLiteral("—"), mono,
                              Ink::tertiary, 1);
    // linesLabel() turns wrapping on; these two share one line and have to stay whole on it.
    time->setWordWrap(false);
    bundle->setWordWrap(false);
    line->addWidget(time);
    line->addStretch(1);
    line->addWidget(bundle);
    // Adding the line to the row's layout makes both labels direct children of the row, which is
    // what rowTexts() searches for.
    stack->addLayout(line);
    // An empty context leaves out its label, so a row holds three texts or four: time,
    // application, perhaps context, then the accepted text.
    if (!entry.contextBefore.empty())
        stack->addWidget(linesLabel(QStringLiteral("…") + QString::fromStdString(entry.contextBefore), calloutFont(),
                                    Ink::secondary, 2));
    stack->addWidget(linesLabel(QString::fromStdString(entry.accepted), bodyFont(), Ink::primary, 3));
    return row;
}

std::vector<std::vector<QString>> HistoryViewerRoot::rowTexts() const {
    std::vector<std::vector<QString>> rows;
    for (int i = 0; i < rowsLayout_->count(); ++i) {
        auto* row = rowsLayout_->itemAt(i)->widget();
        // The stretch at the end has no widget and is not a row.
        if (!row) continue;
        std::vector<QString> texts;
        // The labels come in the order in which they joined the row, so the accepted text is last
        // with or without a context.
        for (auto* label : row->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) texts.push_back(label->text());
        rows.push_back(std::move(texts));
    }
    return rows;
}

HistoryViewerWindow::HistoryViewerWindow(TypingHistoryStore& history, Executor& mainExecutor,
                                         CaptureExclusion excludeFromCapture)
    : history_(history), mainExecutor_(mainExecutor), excludeFromCapture_(std::move(excludeFromCapture)) {}

HistoryViewerWindow::~HistoryViewerWindow() = default;

void HistoryViewerWindow::show() {
    if (!window_) {
        window_ = std::make_unique<QWidget>(nullptr, Qt::Window);
        window_->setWindowTitle(QStringLiteral("Vos données collectées"));
        window_->resize(640, 480);
        // The footer promises the exclusion only when the desktop really gave it.
        const bool excluded = excludeFromCapture_ && excludeFromCapture_(*window_);
        root_ = new HistoryViewerRoot(history_, mainExecutor_, excluded);
        auto* frame = new QVBoxLayout(window_.get());
        frame->setContentsMargins(0, 0, 0, 0);
        // The root is created without a parent; the layout hands it to the window, which deletes
        // it. The root pointer therefore lasts only as long as the window.
        frame->addWidget(root_);
        centreOnScreen(*window_);
    }
    // This also delivers the show event that makes the root load its entries, on the first opening
    // and on each one after a close.
    window_->show();
    window_->raise();
    window_->activateWindow();
}

}  // namespace murmurelle
