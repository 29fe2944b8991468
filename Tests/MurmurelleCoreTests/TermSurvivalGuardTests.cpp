/*
 * Checks which numbers, listed terms and names of a source text are reported missing from its
 * translation, and how that report is shortened for a badge. The translation cases go through
 * missingIn, which passes the production tuning values, so a change to the term list or to either
 * minimum can change the results expected here. The three small builders make the expected items,
 * and whole vectors are compared, so order and spelling count as much as presence.
 */
#include "MurmurelleCore/TermSurvivalGuard.h"

#include "MurmurelleCore/SuggestionPolicyTuning.h"

#include <gtest/gtest.h>

namespace murmurelle {
namespace {

using Missing = TermSurvivalGuard::Missing;
using Tuning = SuggestionPolicy::Tuning;

std::vector<Missing> missingIn(std::string_view source, std::string_view translation) {
    return TermSurvivalGuard::missingTokens(source, translation, Tuning::termSurvivalBusinessTerms,
                                            Tuning::termSurvivalMinNumberDigits,
                                            Tuning::termSurvivalProperNounMinLength);
}

// The text is the token as the source spells it, separators included, not its canonical digits.
Missing number(std::string text) {
    return {std::move(text), Missing::Kind::number};
}
Missing term(std::string text) {
    return {std::move(text), Missing::Kind::term};
}
Missing noun(std::string text) {
    return {std::move(text), Missing::Kind::properNoun};
}

// The kind goes before the text, so a failure also shows when the right word came back under the
// wrong kind.
std::string describe(const std::vector<Missing>& items) {
    std::string out;
    for (const auto& item : items) out += std::string(toString(item.kind)) + ":" + item.text + " ";
    return out;
}

// Numbers are compared by digits alone: 1 250,50 becomes 125050, which 1,250.50 matches and
// 1,205.50 (120550) does not. A number lost twice is reported once, as with 42. Names are looked
// up as written, ignoring case, so Friday is missing even though vendredi translates it. A listed
// term such as Stripe comes back as a term only, not as a name too. Terms need not follow the
// source's order: USDT stands before Kraken in the last source and after it in the result.
TEST(TermSurvivalGuardTest, RewritesThatKeepOrLoseWhatMatters) {
    const struct {
        std::string_view source, translation;
        std::vector<Missing> missing;
    } kCases[] = {
        // Amounts: the digits count, not how they are grouped or which decimal mark they use.
        {"Le total est de 1 250,50 \u20ac pour 3 jours.", "The total is \u20ac1,250.50 for 3 days.", {}},
        {"Le total est de 1 250,50 \u20ac pour 3 jours.",
         "The total is \u20ac1,205.50 for 3 days.",
         {number("1 250,50")}},
        {"Montant : 12\u202f345,67 \u20ac", "Amount: \u20ac12,345.67", {}},
        {"Please pay 2,400.75 USD by Friday.", "Merci de payer 2 400,75 USD avant vendredi.", {noun("Friday")}},
        {"The meeting moved to 14:30 in room 204.", "La r\u00e9union est \u00e0 14h30 en salle 240.", {number("204")}},
        // A date with slashes is three numbers; writing the month as a word loses one.
        {"Rendez-vous le 12/03/2025 \u00e0 Lyon.", "Meeting on 12 March 2025 in Lyon.", {number("03")}},
        {"Code 42, puis encore 42.", "Code, then again.", {number("42")}},
        // Terms: case is ignored both ways, a term inside a longer word counts, the list's spelling is shown.
        {"j'ai ouvert un wallet sur binance", "I opened a Wallet on BINANCE", {}},
        {"j'ai ouvert un wallet sur binance", "I opened an account", {term("wallet"), term("Binance")}},
        {"Les frais de gas sont \u00e9lev\u00e9s.", "The gasoline fees are high.", {}},
        {"On signe le smart contract demain.", "We sign the contract tomorrow.", {term("smart contract")}},
        {"Le paiement passe par Stripe ce soir.", "The payment goes through tonight.", {term("Stripe")}},
        // Names: not at the start of a sentence or line; after a preposition or an elided article they are.
        {"Marc arrive demain.", "He arrives tomorrow.", {}},
        {"Je parle avec Marc demain.\nSophie aussi. Paul viendra.",
         "I talk to him tomorrow. She too. He will come.",
         {noun("Marc")}},
        {"Je vais \u00e0 l'\u00c9lys\u00e9e demain.", "I am going to the \u00c9lys\u00e9e tomorrow.", {}},
        {"Je vais \u00e0 l'\u00c9lys\u00e9e demain.", "I am going to the palace tomorrow.", {noun("\u00c9lys\u00e9e")}},
        {"Envoie le rapport \u00e0 la SNCF avant midi.", "Send the report before noon.", {noun("SNCF")}},
        {"Les r\u00e8gles de l'UE changent.", "The rules change.", {}},
        {"Mon iPhone est cass\u00e9.", "My phone is broken.", {}},
        {"Je vois Marc demain.", "I SEE MARC TOMORROW.", {}},
        {"Send it to Claire at Veltrano before noon.", "Envoie-le \u00e0 Claire avant midi.", {noun("Veltrano")}},
        // Everything at once comes back numbers first, then terms, then names.
        {"Envoie 250 USDT \u00e0 Marc via Kraken.",
         "Send it.",
         {number("250"), term("Kraken"), term("USDT"), noun("Marc")}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.source) + " => " + std::string(c.translation));
        const auto missing = missingIn(c.source, c.translation);
        EXPECT_EQ(missing, c.missing) << describe(missing);
    }
}

// One separator between two digits joins them, so a phone number written in pairs stays a single
// token. Two in a row split it, which is why "10, 20  30." gives three tokens and drops the final
// point. A slash does not join, and a letter in front, as in v2.4.1, does not hide the digits.
TEST(TermSurvivalGuardTest, NumberTokensHoldSingleSeparatorsBetweenDigits) {
    const struct {
        std::string_view text;
        std::vector<std::string> tokens;
    } kCases[] = {
        {"1 000,50 \u20ac", {"1 000,50"}},
        {"12/03/2025", {"12", "03", "2025"}},
        {"version v2.4.1 ok", {"2.4.1"}},
        {"06 12 34 56 78", {"06 12 34 56 78"}},
        {"10, 20  30.", {"10", "20", "30"}},
        {"\u0663\u0664 ans", {"\u0663\u0664"}},  // Arabic-Indic digits are digits too
        {"sans chiffres", {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TermSurvivalGuard::numberTokens(c.text), c.tokens);
    }
    // The grouping space and the decimal comma are both dropped, and that is what lets French and
    // English spellings of one amount compare equal.
    EXPECT_EQ(TermSurvivalGuard::canonicalDigits("1 000,50"), "100050");
    EXPECT_EQ(TermSurvivalGuard::canonicalDigits("12.5"), TermSurvivalGuard::canonicalDigits("12,5"));
}

// The second argument is how many items are named before the rest become a count: six items with a
// limit of 4 give four names and "+2". Exactly four items give no count at all, and an empty list
// gives no badge rather than an empty string.
TEST(TermSurvivalGuardTest, BadgeNamesTheFirstItemsAndCountsTheRest) {
    const std::vector<Missing> six = {number("12"), number("34"), term("IBAN"),
                                      noun("Marc"), noun("Lyon"), noun("SNCF")};
    EXPECT_EQ(TermSurvivalGuard::badgeSummary({}, 4), std::nullopt);
    EXPECT_EQ(TermSurvivalGuard::badgeSummary({six.begin(), six.begin() + 1}, 4), "12");
    EXPECT_EQ(TermSurvivalGuard::badgeSummary({six.begin(), six.begin() + 4}, 4), "12, 34, IBAN, Marc");
    EXPECT_EQ(TermSurvivalGuard::badgeSummary(six, 4), "12, 34, IBAN, Marc, +2");
}

}  // namespace
}  // namespace murmurelle
