/*
 * Holds the tone rules and the default tone in memory and writes both to one guarded JSON file.
 * Each change goes through a copy of the list, is published to observers and is then followed by a
 * save of the whole state. Rules are edited by their id but looked up by application, with the
 * default tone as the answer when none matches.
 */
#include "Murmurelle/Stores/ToneStore.h"

#include "Murmurelle/Stores/IdentifiedRules.h"
#include "Murmurelle/Stores/StorableBundleID.h"

#include "MurmurelleCore/CaseNameJson.h"

#include <algorithm>

namespace murmurelle {

namespace {

constexpr JsonFileEvents toneEvents{"tone_load_corrupt_reset", "tone_encode_failed", "tone_write_failed",
                                    "tone_corrupt_set_aside", "tone_load_unreadable"};

ToneRule decodeRule(const nlohmann::json& in) {
    ToneRule rule;
    rule.id = storedjson::uuidMember(in, "id");
    rule.bundleID = storedjson::stringMember(in, "bundleID");
    rule.tone = decodeCaseName<Tone>(storedjson::member(in, "tone"), "Tone");
    return rule;
}

}  // namespace

ToneStore::ToneStore(std::filesystem::path fileURL, Clock& clock) : file_(std::move(fileURL), toneEvents, clock) {
    file_.load([this](const nlohmann::json& json) {
        storedjson::requireVersion(json);
        // Decoded into a local, like the rules after it, and published only at the end. A bad tone
        // or rule throws first, so the store keeps an empty list and the neutral default instead
        // of a mix.
        const Tone tone = decodeCaseName<Tone>(storedjson::member(json, "defaultTone"), "Tone");
        Rules rules;
        for (const auto& item : storedjson::arrayMember(json, "rules")) rules.push_back(decodeRule(item));
        rules_.set(std::move(rules));
        defaultTone_.set(tone);
    });
}

void ToneStore::upsert(const ToneRule& rule) {
    MURMURELLE_CHECK_THREAD(thread_);
    Rules rules = rules_.get();
    ToneRule stored = rule;
    // Lookups compare against the repaired form, so a rule stored with its raw bytes might never
    // match.
    stored.bundleID = storableBundleID(rule.bundleID);
    upsertById(rules, stored);
    rules_.set(std::move(rules));
    save();
}

void ToneStore::remove(const Uuid& id) {
    MURMURELLE_CHECK_THREAD(thread_);
    Rules rules = rules_.get();
    // An unknown id removes nothing, but the file is still rewritten.
    removeById(rules, id);
    rules_.set(std::move(rules));
    save();
}

void ToneStore::setDefaultTone(Tone tone) {
    MURMURELLE_CHECK_THREAD(thread_);
    defaultTone_.set(tone);
    save();
}

void ToneStore::save() {
    MURMURELLE_CHECK_THREAD(thread_);
    nlohmann::json rules = nlohmann::json::array();
    for (const auto& rule : rules_.get())
        rules.push_back({{"bundleID", rule.bundleID}, {"id", rule.id.toString()}, {"tone", rule.tone}});
    file_.save(storedjson::withVersion({{"defaultTone", defaultTone_.get()}, {"rules", std::move(rules)}}));
}

Tone ToneStore::tone(std::optional<std::string_view> bundleID) const {
    return tone(bundleID, rules_.get(), defaultTone_.get());
}

Tone ToneStore::tone(std::optional<std::string_view> bundleID, const Rules& rules, Tone defaultTone) {
    if (!bundleID) return defaultTone;
    const std::string id = storableBundleID(*bundleID);
    // Since upsert matches by id, two rules may name the same application; the earlier one in the
    // list decides.
    for (const auto& rule : rules)
        if (rule.bundleID == id) return rule.tone;
    return defaultTone;
}

}  // namespace murmurelle
