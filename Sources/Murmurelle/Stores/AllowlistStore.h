#pragma once

#include "Murmurelle/Stores/AllowlistRule.h"
#include "Murmurelle/Stores/GuardedJsonFile.h"
#include "MurmurelleBase/Observable.h"
#include "MurmurelleBase/ThreadChecker.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace murmurelle {

// The user's per-application rules, in priority order, kept in "allowlist.json". Main thread only.
class AllowlistStore {
public:
    using Rules = std::vector<AllowlistRule>;

    AllowlistStore(std::filesystem::path fileURL, Clock& clock);

    const Rules& rules() const { return rules_.get(); }
    [[nodiscard]] Subscription observeRules(Observable<Rules>::Observer observer) {
        return rules_.observe(std::move(observer));
    }
    const std::filesystem::path& fileURL() const { return file_.fileURL(); }

    void upsert(const AllowlistRule& rule);
    void remove(const Uuid& id);  // the rules' `delete`, a reserved word here
    void save();

    AllowlistMode mode(std::string_view bundleID, std::optional<std::string_view> windowTitle) const;
    // Whether matching can run the rule's title pattern: blank, or compiled by the very engine and
    // options that `mode` uses. The rule editor checks a pattern with it before saving.
    static bool isUsablePattern(const AllowlistRule& rule);
    // The first rule of the application whose pattern is blank or found in the title decides; a pattern
    // that does not compile, or whose search runs out of time, is passed over.
    static AllowlistMode mode(std::string_view bundleID, std::optional<std::string_view> windowTitle,
                              const Rules& rules);

private:
    GuardedJsonFile file_;
    Observable<Rules> rules_;
    ThreadChecker thread_;
};

}  // namespace murmurelle
