/*
 * Answers spell checks, guesses and completions from Hunspell dictionaries and word lists, and
 * remembers recent answers. The dictionaries are loaded once, in the constructor or on a
 * background queue, and the list of languages is read without a lock after that. A question finds
 * its language, looks in a memo under `memoMutex`, computes with that mutex released, then stores
 * the answer. Guesses made in the background are the exception: the first call returns nothing,
 * and a later one finds the answer in the memo.
 */
#include "MurmurellePlatform/HunspellSpellChecker.h"

#include "MurmurelleBase/BlockingWaits.h"
#include "MurmurelleBase/SerialQueue.h"
#include "MurmurelleBase/Text.h"
#include "MurmurellePlatform/MisspelledRange.h"
#include "MurmurellePlatform/WordListIndex.h"

#include <hunspell/hunspell.hxx>

#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <unordered_map>

namespace murmurelle {

std::vector<SpellingLanguageFiles> standardSpellingFiles() {
    const std::filesystem::path hunspell = "/usr/share/hunspell";
    const std::filesystem::path dict = "/usr/share/dict";
    return {
        {"fr", hunspell / "fr_FR.aff", hunspell / "fr_FR.dic", dict / "french"},
        {"en", hunspell / "en_US.aff", hunspell / "en_US.dic", dict / "american-english"},
    };
}

namespace {

// The error_code overload makes a missing or unreachable path false instead of an exception.
bool isReadableFile(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// A memo that forgets everything once it is full: typed words repeat within minutes, not days.
template <class Value, std::size_t capacity = 4096>
class Memo {
public:
    // Returns a copy, so the answer stays valid once the caller lets go of the lock that guards
    // the memo.
    std::optional<Value> find(const std::string& key) const {
        const auto found = values_.find(key);
        if (found == values_.end()) return std::nullopt;
        return found->second;
    }
    void store(std::string key, Value value) {
        // With the default capacity, a store that finds 4096 entries empties the map and leaves
        // one, so the size never passes the capacity.
        if (values_.size() >= capacity) values_.clear();
        values_.insert_or_assign(std::move(key), std::move(value));
    }
    void clear() { values_.clear(); }

private:
    std::unordered_map<std::string, Value> values_;
};

}  // namespace

// `memoMutex` guards the memos, `pendingGuesses` and `checkGeneration`; each language's own
// mutexes guard its Hunspell instances. The two kinds are never held together, so they have no
// locking order to keep. Hold to that when adding a method, or a slow dictionary call will block
// every memo lookup.
struct HunspellSpellChecker::Impl {
    struct Language {
        SpellingLanguageFiles files;
        // Checks and guesses use separate instances, so that a slow guess never holds up a check.
        std::mutex checkMutex;
        // Null when the affix or dictionary file is missing; callers test it before they call
        // accepts() or computeGuesses().
        std::unique_ptr<Hunspell> checker;
        std::mutex guessMutex;
        std::unique_ptr<Hunspell> guesser;  // made on first use: many sessions never need a guess
        std::optional<WordListIndex> words;
    };

    std::vector<std::unique_ptr<Language>> languages;  // written once, by load(), before `loaded` is set
    const GuessTiming timing;
    std::vector<SpellingLanguageFiles> pendingFiles;
    std::promise<void> loadedPromise;
    std::shared_future<void> loaded;

    std::mutex memoMutex;
    std::condition_variable guessesKnown;
    Memo<std::vector<std::string>> guessMemo;
    Memo<std::vector<std::string>> completionMemo;
    // Keys of the guesses queued but not yet stored, so that a word asked for again is not queued
    // twice.
    std::set<std::string> pendingGuesses;
    // The last checks, keyed on the exact text: the pass checks the same last word every 50 ms. An
    // ignored word changes the answers, so it forgets them; a check that ran across that change is
    // not kept (its generation is past).
    Memo<std::optional<SpellRange>, 256> checkMemo;
    std::uint64_t checkGeneration = 0;
    static constexpr std::size_t memoizedCheckLength = 256;

    std::unique_ptr<SerialQueue> backgroundQueue;  // last: joined before anything it uses goes away

    Impl(std::vector<SpellingLanguageFiles> files, GuessTiming timing)
        : timing(timing), pendingFiles(std::move(files)) {
        loaded = loadedPromise.get_future().share();
        // On this path the load ends inside the constructor and no queue is made, so a null
        // `backgroundQueue` means that the dictionaries are already there.
        if (timing == GuessTiming::onCallingThread) {
            load();
            return;
        }
        // Loading takes about half a second; the application starts without waiting for it, and
        // the first check made before it ends waits for the rest.
        backgroundQueue = std::make_unique<SerialQueue>("spell-checker");
        backgroundQueue->post([this] { load(); });
    }

    void load() {
        for (auto& entry : pendingFiles) {
            auto language = std::make_unique<Language>();
            language->files = std::move(entry);
            if (isReadableFile(language->files.affix) && isReadableFile(language->files.dictionary))
                language->checker =
                    std::make_unique<Hunspell>(language->files.affix.c_str(), language->files.dictionary.c_str());
            // Completions are filtered through the checker, so a word list is loaded only beside
            // one. A language without its files is still added, with neither.
            if (language->checker) language->words = WordListIndex::load(language->files.wordList);
            languages.push_back(std::move(language));
        }
        pendingFiles.clear();
        // Must stay last: a thread that sees the future ready reads `languages` without a lock, so
        // nothing may change the list afterwards.
        loadedPromise.set_value();
    }

    bool isLoaded() const { return loaded.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
    void awaitLoaded() const {
        MURMURELLE_CHECK_MAY_WAIT("waiting for the dictionaries");
        loaded.wait();
    }

    // A thread that must not wait (the main thread) is answered as if no language had its files until
    // the load ends: its typing aids step down for those few hundred milliseconds.
    void ignore(const std::string& word) {
        // The word is added to each loaded checker in memory, whatever its language; the
        // dictionary files are not changed.
        for (const auto& language : languages) {
            if (!language->checker) continue;
            std::lock_guard lock(language->checkMutex);
            language->checker->add(word);
        }
        // The generation moves only after the words are added. The other way round, a check could
        // read the new number, run against the old dictionary and be stored as current.
        std::lock_guard lock(memoMutex);
        ++checkGeneration;
        checkMemo.clear();
    }

    // Null means an unknown code, or a load still running on a thread that may not wait. The
    // pointer stays good as long as the Impl, since the list keeps its entries after the load.
    Language* find(std::string_view code) const {
        if (!isLoaded()) {
            if (!ScopedDisallowWaits::waitsAllowed()) return nullptr;
            awaitLoaded();
        }
        for (const auto& language : languages)
            if (language->files.language == code) return language.get();
        return nullptr;
    }

    static bool accepts(Language& language, std::string_view word) {
        // Taken for one word at a time, so an ignored word can be added between two words of a
        // text being checked.
        std::lock_guard lock(language.checkMutex);
        return language.checker->spell(std::string(word));
    }

    static std::vector<std::string> computeGuesses(Language& language, const std::string& word) {
        // Also covers the making of the guesser, so two first calls can't both build one. The
        // first guess in a language pays for loading its dictionary a second time.
        std::lock_guard lock(language.guessMutex);
        if (!language.guesser)
            language.guesser =
                std::make_unique<Hunspell>(language.files.affix.c_str(), language.files.dictionary.c_str());
        return language.guesser->suggest(word);
    }

    static std::string memoKey(std::string_view language, std::string_view word) {
        // The line break keeps code and word apart: without it, "a" with "bc" and "ab" with "c"
        // would share the key "abc".
        std::string key(language);
        key += '\n';
        key += word;
        return key;
    }
};

HunspellSpellChecker::HunspellSpellChecker(std::vector<SpellingLanguageFiles> languages, GuessTiming timing)
    : impl_(std::make_unique<Impl>(std::move(languages), timing)) {}

// Queued jobs hold a bare pointer to the Impl, so the queue is joined here while the Impl is still
// whole.
HunspellSpellChecker::~HunspellSpellChecker() {
    if (impl_->backgroundQueue) impl_->backgroundQueue->stopAndJoin();  // finishes the load if it is still running
}

// An empty result means that no misspelling was found, or that there is no dictionary to ask. The
// range refers to the text as validUtf8 returns it.
std::optional<SpellRange> HunspellSpellChecker::firstMisspelledRange(std::string_view text, std::string_view code) {
    Impl::Language* language = impl_->find(code);
    if (!language || !language->checker) return std::nullopt;
    const std::string valid = text::validUtf8(text);
    const auto check = [&] {
        return findFirstMisspelledRange(valid,
                                        [language](std::string_view word) { return Impl::accepts(*language, word); });
    };
    // Counted in bytes: 256 are still remembered, 257 are checked afresh each time. With 256
    // entries at most, the memo holds about 64 KB of text.
    if (valid.size() > Impl::memoizedCheckLength) return check();
    std::string key = Impl::memoKey(code, valid);
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(impl_->memoMutex);
        // Two optionals are nested here: the outer one says whether the text was checked before,
        // the inner one is the answer. A text known to be right is thus a hit with an empty range.
        if (auto known = impl_->checkMemo.find(key)) return *known;
        generation = impl_->checkGeneration;
    }
    const auto found = check();
    std::lock_guard lock(impl_->memoMutex);
    // If the generation was 3 at the lookup and an ignored word made it 4, the result still goes
    // to this caller but is not stored.
    if (generation == impl_->checkGeneration) impl_->checkMemo.store(std::move(key), found);
    return found;
}

// No value means "not known yet, ask again"; an empty list is a final answer, also given when the
// language has no dictionary.
std::optional<std::vector<std::string>> HunspellSpellChecker::guesses(std::string_view rawWord, std::string_view code) {
    Impl::Language* language = impl_->find(code);
    if (!language || !language->checker) return std::vector<std::string>{};
    const std::string word = text::validUtf8(rawWord);
    std::string key = Impl::memoKey(code, word);

    std::unique_lock lock(impl_->memoMutex);
    if (auto known = impl_->guessMemo.find(key)) return known;
    if (impl_->timing == GuessTiming::onCallingThread) {
        // Released for the slow part. Two threads asking for the same word may both compute it,
        // and the later store simply replaces the earlier.
        lock.unlock();
        auto computed = Impl::computeGuesses(*language, word);
        lock.lock();
        impl_->guessMemo.store(std::move(key), computed);
        return computed;
    }
    if (!impl_->pendingGuesses.insert(key).second) return std::nullopt;  // already on its way
    lock.unlock();
    // The job owns copies of the word and key, since the caller's view may be gone when it runs.
    // The bare pointers hold because the destructor joins the queue first.
    impl_->backgroundQueue->post([impl = impl_.get(), language, word, key]() mutable {
        auto computed = Impl::computeGuesses(*language, word);
        std::lock_guard done(impl->memoMutex);
        // Erased and stored under one lock, so no caller finds the word neither pending nor known
        // and queues it again. The erase comes first because the store moves the key away.
        impl->pendingGuesses.erase(key);
        impl->guessMemo.store(std::move(key), std::move(computed));
        impl->guessesKnown.notify_all();
    });
    return std::nullopt;
}

std::vector<std::string> HunspellSpellChecker::completions(std::string_view rawPartial, std::string_view code) {
    Impl::Language* language = impl_->find(code);
    if (!language || !language->checker || !language->words) return {};
    const std::string partial = text::validUtf8(rawPartial);
    // Partial words that keyOf maps to the same key share one entry.
    std::string key = Impl::memoKey(code, WordListIndex::keyOf(partial));
    {
        std::lock_guard lock(impl_->memoMutex);
        if (auto known = impl_->completionMemo.find(key)) return *known;
    }
    // The index can ask the checker about a word here, which takes `checkMutex`; that is why
    // `memoMutex` is not held.
    auto found = language->words->wordsWithPrefix(
        partial, completionLimit, [language](std::string_view word) { return Impl::accepts(*language, word); });
    std::lock_guard lock(impl_->memoMutex);
    impl_->completionMemo.store(std::move(key), found);
    return found;
}

void HunspellSpellChecker::ignoreWord(std::string_view rawWord) {
    const std::string word = text::validUtf8(rawWord);
    if (word.empty()) return;
    // Not loaded yet implies that the queue exists, since the other timing loads in the
    // constructor; the post below relies on it.
    if (!impl_->isLoaded()) {
        if (!ScopedDisallowWaits::waitsAllowed()) {
            // Learnt behind the load, on its thread: the main thread does not wait for it.
            impl_->backgroundQueue->post([impl = impl_.get(), word] { impl->ignore(word); });
            return;
        }
        impl_->awaitLoaded();
    }
    impl_->ignore(word);
}

// Goes through find(), so it may wait for the load, and on a thread that may not wait it answers
// false until the load ends.
bool HunspellSpellChecker::hasDictionary(std::string_view code) const {
    const Impl::Language* language = impl_->find(code);
    return language && language->checker;
}

bool HunspellSpellChecker::hasWordList(std::string_view code) const {
    const Impl::Language* language = impl_->find(code);
    return language && language->words;
}

void HunspellSpellChecker::whenLoaded(UniqueFunction<void()> task) {
    // With a queue the task runs on the queue's thread, even when the load is long over; without
    // one it runs here, before this call returns.
    if (impl_->backgroundQueue)
        impl_->backgroundQueue->post(std::move(task));  // behind the load
    else
        task();
}

void HunspellSpellChecker::waitForPendingGuesses() {
    MURMURELLE_CHECK_MAY_WAIT("waiting for guesses");
    std::unique_lock lock(impl_->memoMutex);
    // Returns at once when nothing is pending, as with guesses made on the calling thread. Guesses
    // that other threads request meanwhile prolong the wait.
    impl_->guessesKnown.wait(lock, [this] { return impl_->pendingGuesses.empty(); });
}

}  // namespace murmurelle
