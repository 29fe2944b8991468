/*
 * Checks the settings layer from both sides: typed values read and set through PreferencesStore,
 * and the JSON those sets leave in defaults.json. A test may seed the file or the fake environment
 * first, then calls open(), which builds a UserDefaults on the file and a PreferencesStore on top
 * of it. Reopening on the same path stands for a restart of the program. The cases cover defaults,
 * round trips, values of the wrong type, observers, the list of recognition languages and a
 * damaged file.
 */
#include "Murmurelle/Stores/PreferencesStore.h"

#include "Murmurelle/Runtime/GGUFModelOption.h"
#include "Murmurelle/Runtime/ModelDownloadManager.h"
#include "MurmurelleBase/Executor.h"
#include "MurmurelleLog/LogCapture.h"
#include "MurmurellePersonalization/SymmetricKey.h"
#include "MurmurellePersonalization/TypingHistoryStore.h"
#include "MurmurellePlatform/CurlDownloadSession.h"
#include "StoreTestFolder.h"

#include <gtest/gtest.h>

namespace murmurelle {
namespace {

using nlohmann::json;
using testing::StoreTestFolder;

// Holds everything a store borrows, so a store opened in a test body is destroyed before the
// folder, clock, environment and executor it was given.
class PreferencesStoreTest : public ::testing::Test {
protected:
    // Each call replaces defaults_, destroying the UserDefaults that an earlier store was built
    // on, so a store from a previous call must not be used afterwards. The makers capture this
    // fixture and build their objects only when they are called.
    std::unique_ptr<PreferencesStore> open() {
        defaults_ = std::make_unique<UserDefaults>(defaultsPath, clock);
        PreferencesStore::Makers makers{[this] {
                                            return std::make_unique<ModelDownloadManager>(
                                                executor, std::make_unique<CurlDownloadSession>(), folder / "Models");
                                        },
                                        [this] {
                                            // A new random key is drawn on each call, so two
                                            // history stores made here do not share one.
                                            return std::make_unique<TypingHistoryStore>(
                                                folder / "history.db", *SymmetricKey::random(),
                                                [](std::string_view) { return true; }, executor, clock);
                                        }};
        return std::make_unique<PreferencesStore>(*defaults_, std::move(makers), folder.path(), clock, environment);
    }
    // Replaces the whole file, so keys from an earlier seed are gone. Call it before open(), which
    // builds the UserDefaults that loads the file.
    void seed(const json& values) { testing::writeText(defaultsPath, values.dump()); }
    json stored() const { return json::parse(testing::readText(defaultsPath)); }

    // Declaration order matters: defaultsPath is computed from folder, and defaults_, which was
    // given the clock, comes last so that it is destroyed first.
    StoreTestFolder folder;
    std::filesystem::path defaultsPath = folder / "config" / "defaults.json";
    FakeClock clock;
    FakeEnvironment environment;
    InlineExecutor executor;
    std::unique_ptr<UserDefaults> defaults_;

    // The settings file gets a folder of its own, apart from the other stores' files in the root,
    // so a listing of it shows only defaults.json and what was set aside from it.
    void SetUp() override { std::filesystem::create_directories(defaultsPath.parent_path()); }
};

TEST_F(PreferencesStoreTest, AFirstStartHasEveryDefaultAndWritesNothing) {
    // With no translationModel stored, the default comes from this variable, which makes the
    // expected gemma1b below independent of the machine running the test.
    environment.set("MURMURELLE_IT_MODEL", "gemma1b");
    auto prefs = open();
    EXPECT_TRUE(prefs->enabled.get());
    EXPECT_TRUE(prefs->enrichmentEnabled.get());
    EXPECT_FALSE(prefs->captureEnabled.get());
    EXPECT_EQ(prefs->modelID.get(), "mlx-community/gemma-3-1b-pt-4bit");
    EXPECT_EQ(prefs->ggufModelID.get(), GGUFModelOption::catalogue().front().id);
    EXPECT_TRUE(prefs->ocrLangFR.get());
    EXPECT_TRUE(prefs->ocrLangEN.get());
    EXPECT_FALSE(prefs->ocrLangES.get());
    EXPECT_TRUE(prefs->typoEnabled.get());
    EXPECT_TRUE(prefs->emojiEnabled.get());
    EXPECT_EQ(prefs->completionLength.get(), CompletionLength::medium);
    EXPECT_TRUE(prefs->hideOnTypo.get());
    EXPECT_FALSE(prefs->personalizationEnabled.get());
    EXPECT_EQ(prefs->personalizationStrength.get(), 1.0);
    EXPECT_FALSE(prefs->personalizationOnboardingShown.get());
    EXPECT_TRUE(prefs->storeWithoutAccepted.get());
    EXPECT_TRUE(prefs->partialAcceptEnabled.get());
    EXPECT_EQ(prefs->acceptAllKey.get(), AcceptAllKey::rightArrow);
    EXPECT_EQ(prefs->commitKey.get(), CommitKey::cmdReturn);
    EXPECT_EQ(prefs->targetCycleKey.get(), TargetCycleKey::cmdShiftRight);
    EXPECT_EQ(prefs->translationModel.get(), InstructModel::gemma1b) << "asked of the translation runtime";
    EXPECT_TRUE(prefs->trailingSpaceOnPartial.get());
    EXPECT_TRUE(prefs->prefixCorrectionEnabled.get());
    // Reading the defaults must not persist them: the file appears only once a setting is set.
    EXPECT_FALSE(std::filesystem::exists(defaultsPath));
    EXPECT_TRUE(prefs->allowlist().rules().empty());
    EXPECT_EQ(prefs->tones().defaultTone(), Tone::neutral);
    EXPECT_EQ(prefs->allowlist().fileURL(), folder / "allowlist.json");
}

// Apart from translationModel, whose default depends on the environment, each value set here
// differs from its default in the test above, so a setting that was not saved, or was read under
// another name, would show up.
TEST_F(PreferencesStoreTest, EverySettingRoundTripsUnderItsOwnName) {
    {
        auto prefs = open();
        prefs->enabled.set(false);
        prefs->enrichmentEnabled.set(false);
        prefs->captureEnabled.set(true);
        // Neither model id is checked against a list: empty text and an unknown id are stored and
        // come back as given.
        prefs->modelID.set("");
        prefs->ggufModelID.set("not-in-the-catalogue");
        prefs->ocrLangFR.set(false);
        prefs->ocrLangEN.set(false);
        prefs->ocrLangES.set(true);
        prefs->typoEnabled.set(false);
        prefs->emojiEnabled.set(false);
        prefs->completionLength.set(CompletionLength::long_);
        prefs->hideOnTypo.set(false);
        prefs->personalizationEnabled.set(true);
        prefs->personalizationStrength.set(2.5);
        prefs->personalizationOnboardingShown.set(true);
        prefs->storeWithoutAccepted.set(false);
        prefs->partialAcceptEnabled.set(false);
        prefs->acceptAllKey.set(AcceptAllKey::shiftTab);
        prefs->commitKey.set(CommitKey::optionReturn);
        prefs->targetCycleKey.set(TargetCycleKey::disabled);
        prefs->translationModel.set(InstructModel::gemma1b);
        prefs->trailingSpaceOnPartial.set(false);
        prefs->prefixCorrectionEnabled.set(false);
    }
    // Comparing the whole object catches an extra or missing key as well as a wrong value. These
    // key names are the file format, so renaming one would lose the value users have already
    // saved. The order written here does not matter.
    EXPECT_EQ(stored(), (json{{"acceptAllKey", "shiftTab"},
                              {"captureEnabled", true},
                              {"commitKey", "optionReturn"},
                              {"completionLength", "long"},
                              {"emojiEnabled", false},
                              {"enabled", false},
                              {"enrichmentEnabled", false},
                              {"ggufModelID", "not-in-the-catalogue"},
                              {"hideOnTypo", false},
                              {"modelID", ""},
                              {"ocrLangEN", false},
                              {"ocrLangES", true},
                              {"ocrLangFR", false},
                              {"personalizationEnabled", true},
                              {"personalizationOnboardingShown", true},
                              {"personalizationStrength", 2.5},
                              {"prefixCorrectionEnabled", false},
                              {"storeWithoutAccepted", false},
                              {"targetCycleKey", "disabled"},
                              {"trailingSpaceOnPartial", false},
                              {"translationModel", "gemma1b"},
                              {"typoEnabled", false},
                              {"partialAcceptEnabled", false}}));
    auto prefs = open();
    EXPECT_FALSE(prefs->enabled.get());
    EXPECT_EQ(prefs->modelID.get(), "");
    EXPECT_EQ(prefs->ggufModelID.get(), "not-in-the-catalogue");
    EXPECT_EQ(prefs->completionLength.get(), CompletionLength::long_);
    EXPECT_EQ(prefs->completionLength.get().maxTokens(), 40);
    EXPECT_EQ(prefs->completionLength.get().maxWords(), 20);
    EXPECT_EQ(prefs->personalizationStrength.get(), 2.5);
    EXPECT_EQ(prefs->acceptAllKey.get(), AcceptAllKey::shiftTab);
    EXPECT_EQ(prefs->commitKey.get(), CommitKey::optionReturn);
    EXPECT_EQ(prefs->targetCycleKey.get(), TargetCycleKey::disabled);
    EXPECT_EQ(prefs->translationModel.get(), InstructModel::gemma1b);
    EXPECT_FALSE(prefs->prefixCorrectionEnabled.get());
    // Derived from the three flags: French and English are off and Spanish is on, which leaves
    // es-ES alone.
    EXPECT_EQ(prefs->ocrLanguages(), std::vector<std::string>{"es-ES"});
}

// A value of the wrong type or with an unknown case name falls back to that setting's default and
// is not converted. The text "2.5" gives 1.0, and 0 under typoEnabled gives true, where a
// conversion would have given 2.5 and false.
TEST_F(PreferencesStoreTest, StoredValuesAreReadByTheirType) {
    environment.set("MURMURELLE_IT_MODEL", "gemma1b");
    seed({{"completionLength", "Long"},
          {"acceptAllKey", "disabled"},
          {"commitKey", "CmdReturn"},
          {"targetCycleKey", 3},
          {"translationModel", "qwen1_5b"},
          {"personalizationStrength", "2.5"},
          {"enabled", "false"},
          {"typoEnabled", 0},
          {"captureEnabled", true},
          {"modelID", ""},
          {"ggufModelID", ""},
          {"ocrLangES", nullptr}});
    auto prefs = open();
    EXPECT_EQ(prefs->completionLength.get(), CompletionLength::medium) << "case names are compared exactly";
    EXPECT_EQ(prefs->acceptAllKey.get(), AcceptAllKey::disabled) << "disabled is a choice, not a fallback";
    EXPECT_EQ(prefs->commitKey.get(), CommitKey::cmdReturn);
    EXPECT_EQ(prefs->targetCycleKey.get(), TargetCycleKey::cmdShiftRight) << "a number is no case name";
    EXPECT_EQ(prefs->translationModel.get(), InstructModel::qwen1_5b) << "a stored model wins over the environment";
    EXPECT_EQ(prefs->personalizationStrength.get(), 1.0) << "a number written as text";
    EXPECT_TRUE(prefs->enabled.get()) << "the word false as text";
    EXPECT_TRUE(prefs->typoEnabled.get()) << "a number under a boolean key";
    EXPECT_TRUE(prefs->captureEnabled.get());
    EXPECT_EQ(prefs->modelID.get(), "") << "empty text is a value";
    EXPECT_EQ(prefs->ggufModelID.get(), "");
    EXPECT_FALSE(prefs->ocrLangES.get());

    // "qwen" is not a case name, so it counts as no choice at all and the environment's gemma1b is
    // used, unlike the valid qwen1_5b above, which won over it.
    seed({{"translationModel", "qwen"}});
    EXPECT_EQ(open()->translationModel.get(), InstructModel::gemma1b) << "a misspelt model asks the runtime";
}

TEST_F(PreferencesStoreTest, AnEqualWritePersistsSilentlyAndAChangeTellsOnlyItsObservers) {
    auto prefs = open();
    int enabledChanges = 0;
    int otherChanges = 0;
    // What observe() returns is kept in locals declared after the store and the counters, so it is
    // destroyed before either of them.
    auto a = prefs->enabled.observe([&](bool) { ++enabledChanges; });
    auto b = prefs->captureEnabled.observe([&](bool) { ++otherChanges; });
    auto c = prefs->commitKey.observe([&](CommitKey) { ++otherChanges; });

    // true is already the default, so no observer runs, yet the key is written, and from then on
    // the file holds an explicit value.
    prefs->enabled.set(true);
    EXPECT_EQ(stored()["enabled"], true) << "written although unchanged";
    EXPECT_EQ(enabledChanges, 0);
    prefs->enabled.set(false);
    EXPECT_EQ(enabledChanges, 1);
    EXPECT_EQ(otherChanges, 0);
    // One counter serves captureEnabled and commitKey: it stayed at 0 while enabled changed and
    // moves to 1 here, for commitKey alone.
    prefs->commitKey.set(CommitKey::optionReturn);
    EXPECT_EQ(stored()["commitKey"], "optionReturn");
    EXPECT_EQ(otherChanges, 1);
}

TEST_F(PreferencesStoreTest, RecognitionLanguages) {
    auto prefs = open();
    EXPECT_EQ(prefs->ocrLanguages(), (std::vector<std::string>{"fr-FR", "en-US"}));
    prefs->ocrLangES.set(true);
    EXPECT_EQ(prefs->ocrLanguages(), (std::vector<std::string>{"fr-FR", "en-US", "es-ES"}));
    // With all three flags off the list is not empty but falls back to fr-FR. The order is
    // otherwise fixed as French, English, Spanish, whichever flag was set last.
    prefs->ocrLangFR.set(false);
    prefs->ocrLangEN.set(false);
    prefs->ocrLangES.set(false);
    EXPECT_EQ(prefs->ocrLanguages(), std::vector<std::string>{"fr-FR"});
}

TEST_F(PreferencesStoreTest, AnUndecodableDefaultsFileIsSetAsideAtTheFirstWrite) {
    // Must exist before open(), because the warning is logged while the file loads.
    LogCapture log;
    testing::writeText(defaultsPath, "{\"enabled\": fal");
    auto prefs = open();
    EXPECT_TRUE(prefs->enabled.get());
    EXPECT_EQ(log.count("defaults_load_corrupt_reset"), 1u);
    prefs->captureEnabled.set(true);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(defaultsPath.parent_path()))
        names.push_back(entry.path().filename());
    // directory_iterator promises no order, so the names are sorted before they are compared by
    // index.
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "defaults.json");
    EXPECT_EQ(testing::readText(defaultsPath.parent_path() / names[1]), "{\"enabled\": fal");
    // Nothing is salvaged from the cut-off text: the new file holds only the value just set, while
    // the damaged bytes survive in the file set aside.
    EXPECT_EQ(stored(), (json{{"captureEnabled", true}}));
}

// Joins every case into one string, so a changed order, name, label or limit fails a single
// comparison. Each entry reads name, label, tokens, words: medium gives 14 tokens and 3 words.
TEST(CompletionLength, LabelsAndLimits) {
    std::string all;
    for (auto length : CompletionLength::allCases)
        all += std::string(toString(length)) + "|" + std::string(length.label()) + "|" +
               std::to_string(length.maxTokens()) + "|" + std::to_string(length.maxWords()) + ";";
    EXPECT_EQ(all, "short|Court (~1 mot)|10|2;medium|Moyen (~2-4 mots)|14|3;long|Long (phrase compl\u00e8te)|40|20;");
    EXPECT_FALSE(fromString<CompletionLength>("Short"));
}

}  // namespace
}  // namespace murmurelle
