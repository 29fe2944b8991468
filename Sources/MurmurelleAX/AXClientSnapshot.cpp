#include "MurmurelleAX/AXClientSession.h"

#include "MurmurelleAX/HostReader.h"
#include "MurmurelleBase/Text.h"
#include "MurmurelleLog/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace murmurelle {

static bool isHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
static bool isLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

bool AXClient::isPlausibleCaretRect(const Rect& r) {
    // No desktop is a hundred thousand points wide: a host answering that far out gave no caret.
    constexpr double farthest = 100'000;
    return std::isfinite(r.x) && std::isfinite(r.y) && std::abs(r.x) < farthest && std::abs(r.y) < farthest &&
           r.width >= 0 && r.height > 0 && r.height < 1000 && !(r.width == 0 && r.height == 0);
}

bool AXClient::isCaretWithinField(const Rect& caret, const Rect& field) {
    // A caret as tall as a field of several lines is the field's own extents, which a host without
    // character extents answers: it says nothing of where the caret is.
    constexpr double severalLines = 60;
    if (field.height > severalLines && caret.height >= field.height * 0.9) return false;
    // A line's height of slack: a caret at the very end of the last line may stand on the field's edge.
    const double slack = std::max(caret.height, 12.0);
    const Rect grown{field.x - slack, field.y - slack, field.width + 2 * slack, field.height + 2 * slack};
    return grown.contains(Point{caret.midX(), caret.midY()});
}

Rect AXClient::collapseToCaret(const Rect& r) {
    if (r.width > 6 || !(r.width > 0)) return {r.x, r.y, 1, r.height};
    return r;
}

AXSnapshot AXClient::Session::readSnapshot() {
    AXSnapshot snapshot;
    // A dozen reads or more, each a crossing to the backend's thread when it has one: made in one visit.
    accessibility_.together([&] { snapshot = readSnapshotTogether(); });
    return snapshot;
}

AXSnapshot AXClient::Session::readSnapshotTogether() {
    HostReader reader(accessibility_);
    AXSnapshot snapshot;

    const auto app = focusedApplication(reader);
    if (!app) return snapshot;
    snapshot.bundleID = app->bundleID;

    if (isStandingDown(app->element.handle)) return snapshot;
    const AXPidResult pidResult = accessibility_.pid(app->element);
    const ProcessId pid = pidResult.error == AXError::success ? pidResult.pid : 0;
    if (snapshot.bundleID) ensureAccessibilityActivated(reader, app->element, *snapshot.bundleID);

    const auto element = reader.copyElementAttr(app->element, "AXFocusedUIElement");
    if (!element) {
        standDownIfTimedOut(reader, app->element.handle);
        recordTreeLiveness(pid, false);
        return snapshot;
    }
    recordTreeLiveness(pid, true);
    if (pid != 0) snapshot.pid = pid;
    snapshot.element = *element;
    // Named, so the pass knows where the focus is, but not read: the host was too slow a moment ago.
    if (isStandingDown(element->handle)) return snapshot;
    readFocusedElement(reader, app->element, *element, snapshot);
    standDownIfTimedOut(reader, element->handle);
    return snapshot;
}

bool AXClient::Session::isStandingDown(std::uint64_t key) {
    const auto found = standDownUntil_.find(key);
    if (found == standDownUntil_.end()) return false;
    if (clock_.monotonicNow() < found->second) return true;
    standDownUntil_.erase(found);
    return false;
}

void AXClient::Session::standDownIfTimedOut(const HostReader& reader, std::uint64_t key) {
    if (!reader.hostTimedOut()) return;
    const auto now = clock_.monotonicNow();
    std::erase_if(standDownUntil_, [now](const auto& entry) { return entry.second <= now; });
    standDownUntil_[key] = now + hostStandDown;
    Log::info(LogModule::ax, "snapshot_host_stand_down");
}

void AXClient::Session::readFocusedElement(HostReader& reader, const AXElement& app, const AXElement& element,
                                           AXSnapshot& snapshot) {
    snapshot.role = reader.copyStringAttr(element, "AXRole");
    snapshot.subrole = reader.copyStringAttr(element, "AXSubrole");
    // Nothing more of a password field is read, nor of anything that holds no editable text.
    if (snapshot.isSecureField() || !snapshot.isTextElement()) return;

    const auto selection = reader.copyAttr(element, "AXSelectedTextRange");
    const auto* range = selection ? std::get_if<AXRange>(&*selection) : nullptr;
    const std::optional<std::int64_t> index = range ? std::optional(range->location) : std::nullopt;
    const auto count = reader.copyAttr(element, "AXNumberOfCharacters");
    const auto* length = count ? std::get_if<std::int64_t>(&*count) : nullptr;

    std::shared_ptr<const std::u16string> value;
    std::int64_t offset = 0;
    const bool aroundCaret = length && *length > wholeTextLimit && index && *index >= 0 && *index <= *length;
    if (aroundCaret) {
        // The stretch starts on a fixed grid, not at a fixed distance from the caret: typed along, the
        // text before the caret then grows as in a short field, and whoever kept it (the ghost's anchor,
        // the dismissed text) finds it again, until the caret passes to the next step.
        offset = std::max<std::int64_t>(0, (*index - unitsReadBeforeCaret) / stretchStep * stretchStep);
        const std::int64_t end = std::min(*length, *index + unitsReadAfterCaret);
        value = readStretch(reader, element, offset, end - offset);
    } else {
        value = reader.copySharedTextValue(element);
    }
    if (value) {
        snapshot.text = utf8ValueOf(value);
        snapshot.textRevision = lastValue_.revision;
        if (aroundCaret) {
            snapshot.textOffset = offset;
            snapshot.textLength = *length;
            const std::int64_t readEnd = offset + std::int64_t(value->size());
            if (readEnd < *length) {
                std::int64_t from = std::max(readEnd, *length - unitsReadAtEnd);
                if (const auto end = readStretch(reader, element, from, *length - from))
                    snapshot.textEnd = text::fromUtf16(*end);
            }
        }
    }
    Caret caret = readCaret(reader, element, index, value.get(), offset);
    if (caret.index) snapshot.caretIndex = *caret.index - offset;
    snapshot.elementRect = readElementRect(reader, element);
    // A caret the host places away from its own field is no caret: the pass places it as for a host
    // that gives none, rather than drawing the ghost where the user cannot see it.
    if (caret.rect && snapshot.elementRect && !isCaretWithinField(*caret.rect, *snapshot.elementRect)) {
        if (!caretOutsideFieldLogged_) Log::info(LogModule::ax, "caret_rect_outside_field");
        caretOutsideFieldLogged_ = true;
        caret.rect.reset();
    } else if (caret.rect) {
        caretOutsideFieldLogged_ = false;
    }
    snapshot.caretRect = caret.rect;
    if (caret.index) snapshot.caretFont = readFont(reader, element, *caret.index);
    snapshot.placeholder = reader.copyStringAttr(element, "AXPlaceholderValue");
    snapshot.help = reader.copyStringAttr(element, "AXHelp");
    if (value && caret.index) {
        if (aroundCaret) {
            const auto from =
                std::size_t(std::clamp<std::int64_t>(*caret.index - offset, 0, std::int64_t(value->size())));
            std::size_t units = std::min<std::size_t>(value->size() - from, std::size_t(textAfterCaretLimit));
            // The same cut as the host's read: never between the two halves of a pair.
            if (units > 0 && from + units < value->size() && isHighSurrogate((*value)[from + units - 1])) --units;
            if (units > 0) snapshot.textAfterCaret = text::fromUtf16(std::u16string_view(*value).substr(from, units));
        } else {
            snapshot.textAfterCaret = readTextAfterCaret(reader, element, *value, *caret.index);
        }
    }
    if (const auto window = reader.copyElementAttr(app, "AXFocusedWindow"))
        snapshot.windowTitle = reader.copyStringAttr(*window, "AXTitle");
}

const std::string& AXClient::Session::utf8ValueOf(const std::shared_ptr<const std::u16string>& value) {
    // An idle field's value is the same at every pass. A backend that keeps the text hands the same
    // string back while it is unchanged; another one's is compared, which is several times cheaper than
    // converting again (as bytes: the standard comparison of UTF-16 strings goes unit by unit).
    const std::u16string* last = lastValue_.utf16.get();
    const bool same =
        value == lastValue_.utf16 || (last && value->size() == last->size() &&
                                      std::memcmp(value->data(), last->data(), value->size() * sizeof(char16_t)) == 0);
    if (!same) {
        lastValue_.utf8 = text::fromUtf16(*value);
        ++lastValue_.revision;
    }
    // Held, so that the string the backend answers next is this one only if it is the same object.
    lastValue_.utf16 = value;
    return lastValue_.utf8;
}

std::optional<std::string> AXClient::Session::readTextAfterCaret(HostReader& reader, const AXElement& element,
                                                                 const std::u16string& value, std::int64_t caret) {
    const auto length16 = static_cast<std::int64_t>(value.size());
    if (caret < 0 || length16 <= caret) return std::nullopt;
    std::int64_t length = std::min(length16 - caret, textAfterCaretLimit);
    // A cut between the two halves of a pair would leave half a character for the prompt.
    const char16_t last = value[static_cast<std::size_t>(caret + length - 1)];
    if (caret + length < length16 && last >= 0xD800 && last <= 0xDBFF) length -= 1;
    return reader.stringForRange(element, caret, length);
}

std::shared_ptr<const std::u16string> AXClient::Session::readStretch(HostReader& reader, const AXElement& element,
                                                                     std::int64_t& location, std::int64_t length) {
    const auto read = reader.copyParameterized(element, "AXStringForRange", AXRange{location, length});
    const auto* stretch = read ? std::get_if<std::u16string>(&*read) : nullptr;
    if (!stretch) return nullptr;
    std::u16string_view units(*stretch);
    if (!units.empty() && location > 0 && isLowSurrogate(units.front())) {
        units.remove_prefix(1);
        ++location;
    }
    if (!units.empty() && std::int64_t(units.size()) == length && isHighSurrogate(units.back())) units.remove_suffix(1);
    return std::make_shared<const std::u16string>(units);
}

AXClient::Session::Caret AXClient::Session::readCaret(HostReader& reader, const AXElement& element,
                                                      std::optional<std::int64_t> at, const std::u16string* value,
                                                      std::int64_t valueOffset) {
    Caret caret = readCaretRect(reader, element, at, value, valueOffset);
    // The line breaks before the caret are counted from the field's start: a stretch read around the
    // caret of a long field does not hold them all.
    if (caret.rect && caret.index && value && valueOffset == 0)
        caret.rect = onItsLine(reader, element, *value, *caret.index, *caret.rect);
    return caret;
}

Rect AXClient::Session::onItsLine(HostReader& reader, const AXElement& element, const std::u16string& value,
                                  std::int64_t index, const Rect& caret) {
    // Some hosts give every character the top of the first line of its paragraph (a plain-text editor
    // of Qt 5 gives the first line's for all): below the first line, a caret is at least as many lines
    // down as there are line breaks before it, and one that stands higher is moved down to that line.
    const auto end = std::min<std::size_t>(std::size_t(std::max<std::int64_t>(index, 0)), value.size());
    std::int64_t breaks = 0;
    for (std::size_t i = 0; i < end; ++i)
        if (text::isNewline(char32_t(value[i])) && !(value[i] == u'\r' && i + 1 < end && value[i + 1] == u'\n'))
            ++breaks;
    if (breaks == 0) return caret;
    const auto first = reader.boundsForRange(element, 0, 1);
    if (!first || !isPlausibleCaretRect(*first)) return caret;
    const double line = first->height;
    const double lowest = first->minY() + double(breaks) * line;
    if (caret.minY() >= lowest - line / 2) return caret;
    return Rect{caret.x, lowest, caret.width, caret.height};
}

AXClient::Session::Caret AXClient::Session::readCaretRect(HostReader& reader, const AXElement& element,
                                                          std::optional<std::int64_t> at, const std::u16string* value,
                                                          std::int64_t valueOffset) {
    Caret caret;
    if (!at) return caret;
    const std::int64_t index = *at;
    caret.index = index;

    // A line break before the caret is drawn on the line above: at the start of a line the caret has
    // nothing of it, and borrowing its top would put the ghost over the text of that line. Its own
    // rectangle still tells where that line is, and a caret answered there is not believed (Qt gives
    // the end of the line above for the start of an empty last line).
    const std::int64_t local = index - valueOffset;
    const bool afterLineBreak = value && local >= 1 && local <= std::int64_t(value->size()) &&
                                text::isNewline(char32_t((*value)[std::size_t(local - 1)]));
    std::optional<Rect> previous;
    std::optional<Rect> lineAbove;
    if (index >= 1) {
        if (auto r = reader.boundsForRange(element, index - 1, 1); r && isPlausibleCaretRect(*r))
            (afterLineBreak ? lineAbove : previous) = r;
    }
    const auto usable = [&](const std::optional<Rect>& r) {
        return r && isPlausibleCaretRect(*r) && !(lineAbove && r->midY() < lineAbove->maxY());
    };
    if (auto zero = reader.boundsForRange(element, index, 0); usable(zero)) {
        caret.rect = previous ? Rect{zero->x, previous->minY(), 1, previous->height} : collapseToCaret(*zero);
        return caret;
    }
    if (auto marker = textMarkerCaretRect(reader, element); usable(marker)) {
        caret.rect = collapseToCaret(*marker);
        return caret;
    }
    if (previous) {
        caret.rect = Rect{previous->maxX(), previous->minY(), 1, previous->height};
        return caret;
    }
    if (auto one = reader.boundsForRange(element, index, 1); usable(one)) {
        caret.rect = collapseToCaret(*one);
        return caret;
    }
    caret.rect = flatCaretRect(reader, element, index, value, valueOffset);
    return caret;
}

namespace {

// A character's extents with a height of 0 (KTextEditor's): the character's x, width and the top of its
// row. A rectangle of no size at all places nothing.
bool isFlatCharacterRect(const Rect& r) {
    return r.height == 0 && r.width > 0 && std::abs(r.x) < 100000 && std::abs(r.y) < 100000 && (r.x != 0 || r.y != 0);
}

// A line of text in the desktops' default size, when nothing tells a row's height.
constexpr double defaultRowHeight = 18;

}  // namespace

// A host that gives every character its x and the top of its row but no height: the caret stands at
// that x, as tall as the distance between two rows.
std::optional<Rect> AXClient::Session::flatCaretRect(HostReader& reader, const AXElement& element, std::int64_t index,
                                                     const std::u16string* value, std::int64_t valueOffset) {
    // The character before the caret ends where the caret is; at the start of a line, the one after it
    // begins there.
    std::optional<Point> at;
    if (const auto before = index >= 1 ? reader.boundsForRange(element, index - 1, 1) : std::nullopt;
        before && isFlatCharacterRect(*before))
        at = Point{before->maxX(), before->y};
    else if (const auto after = reader.boundsForRange(element, index, 1); after && isFlatCharacterRect(*after))
        at = Point{after->x, after->y};
    if (!at) return std::nullopt;
    double height = defaultRowHeight;
    if (value) {
        if (const auto distance = rowDistance(reader, element, *value, index - valueOffset, valueOffset))
            height = *distance;
    }
    return Rect{at->x, at->y, 1, height};
}

// The distance between the last row of one line and the first row of the next, from the last character
// of the line above the caret's to the first of the caret's line, or the same pair below it: a line that
// wraps over several rows is not measured whole.
std::optional<double> AXClient::Session::rowDistance(HostReader& reader, const AXElement& element,
                                                     const std::u16string& value, std::int64_t local,
                                                     std::int64_t valueOffset) {
    const auto size = std::int64_t(value.size());
    const auto newline = [&](std::int64_t i) { return text::isNewline(char32_t(value[std::size_t(i)])); };
    const auto across = [&](std::int64_t lineBreak) -> std::optional<double> {
        if (lineBreak < 1 || lineBreak + 1 >= size || newline(lineBreak - 1) || newline(lineBreak + 1))
            return std::nullopt;
        const auto above = reader.boundsForRange(element, lineBreak - 1 + valueOffset, 1);
        const auto below = reader.boundsForRange(element, lineBreak + 1 + valueOffset, 1);
        if (!above || !below || !isFlatCharacterRect(*above) || !isFlatCharacterRect(*below)) return std::nullopt;
        const double distance = below->y - above->y;
        if (distance <= 0 || distance > 200) return std::nullopt;
        return distance;
    };
    local = std::clamp<std::int64_t>(local, 0, size);
    for (std::int64_t i = local - 1; i >= 0; --i)
        if (newline(i)) {
            if (const auto distance = across(i)) return distance;
            break;
        }
    for (std::int64_t i = local; i < size; ++i)
        if (newline(i)) return across(i);
    return std::nullopt;
}

std::optional<Rect> AXClient::Session::textMarkerCaretRect(HostReader& reader, const AXElement& element) {
    const auto markers = reader.copyAttr(element, "AXSelectedTextMarkerRange");
    if (!markers) return std::nullopt;
    const auto bounds = reader.copyParameterized(element, "AXBoundsForTextMarkerRange", *markers);
    if (!bounds) return std::nullopt;
    if (const auto* rect = std::get_if<Rect>(&*bounds)) return *rect;
    return std::nullopt;
}

std::optional<Rect> AXClient::Session::readElementRect(HostReader& reader, const AXElement& element) {
    const auto position = reader.copyAttr(element, "AXPosition");
    const auto* point = position ? std::get_if<Point>(&*position) : nullptr;
    if (!point) return std::nullopt;
    const auto size = reader.copyAttr(element, "AXSize");
    const auto* extent = size ? std::get_if<Size>(&*size) : nullptr;
    if (!extent) return std::nullopt;
    return Rect{point->x, point->y, extent->width, extent->height};
}

std::optional<AXFontInfo> AXClient::Session::readFont(HostReader& reader, const AXElement& element,
                                                      std::int64_t index) {
    const auto value = reader.copyParameterized(element, "AXAttributedStringForRange",
                                                AXRange{std::max<std::int64_t>(index - 1, 0), 1});
    const auto* attributed = value ? std::get_if<AXAttributedString>(&*value) : nullptr;
    if (!attributed || attributed->text.empty()) return std::nullopt;
    for (const AXFontRun& run : attributed->fontRuns) {
        if (run.range.location <= 0 && run.range.location + run.range.length > 0 && !run.fontName.empty())
            return AXFontInfo{run.fontName, run.pointSize};
    }
    return std::nullopt;
}

}  // namespace murmurelle
