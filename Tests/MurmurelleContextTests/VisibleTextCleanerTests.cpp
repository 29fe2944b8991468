/*
 * Checks VisibleTextCleaner::clean, which takes the labels, notices and date stamps of a support
 * tool's interface out of screen text and tidies the spaces left behind. One table holds text that
 * must go, a second holds text that must stay, and the last test calls the function from several
 * threads at once.
 */
#include "MurmurelleContext/VisibleTextCleaner.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace murmurelle {
namespace {

TEST(VisibleTextCleanerTest, RemovesInterfaceChatter) {
    // An ordinary word after the chatter, such as Bonjour or Merci, shows that a removal stops in
    // time. Where the closing guillemet is missing there is nothing to stop at, so the removal
    // takes Bonjour too. Words between two notices survive, which is why the agent notices leave
    // "puis .".
    const struct {
        const char* name;
        const char* text;
        const char* cleaned;
    } kCases[] = {
        {"workflow assignment", "• Attribution : Workflow : «Tri des demandes» Bonjour", "Bonjour"},
        {"workflow assignment without its closing guillemet", "Attribution: Workflow: «Tri Bonjour", ""},
        {"assignment notice keeps its actor", "Claire a attribué à Marc et Léa la demande", "Claire la demande"},
        {"assignee label", "· Attribution : Marc (par défaut) Merci", "Merci"},
        {"agent notices",
         "Fin a suivi les conseils ci-dessous puis Fin a automatiquement repris la conversation. "
         "Fin a réactivé automatiquement le ticket",
         "puis ."},
        {"pause with its date", "(Vous avez mis la conversation en pause jusqu'à 12 mars, 9:00 Oui", "Oui"},
        {"ticket pause and resume", "Vous avez mis le ticket en pause & Vous avez repris la conversation Suite",
         "Suite"},
        {"viewing time", "Consultation • 12 min Réponse", "Réponse"},
        {"close button read as its icon", "Question € Fermer ou & Fermer", "Question ou"},
        {"rule tag", "« Assignment Rules : France » texte", "texte"},
        {"writing hint", "Warnings Utilisez un langage simple Merci", "Merci"},
        {"details with an e-mail", "Détails • J jean.dupont+aide@exemple.fr * Bonjour", "Bonjour"},
        {"bare details header", "Détails * Bonjour", "Bonjour"},
        {"payment panel", "Commande • Stripe validée", "Commande validée"},
        {"office hours", "Ouvert @ 9h 18h jusqu'a vendredi 18h merci", "Ouvert merci"},
        {"took back, resolved, reopened, assigned",
         "3 h Marc a repris la conversation 5m Léa a résolu le ticket Paul a rouvert la conversation "
         "Zoé a réouvert le ticket Max a assigné la conversation ok",
         "ok"},
        {"issue-tracker comment", "Responsable Jean Martin commented on ABC-123: vu avec le client. Reste", "Reste"},
        {"links labels", "* Liens Ticket de suivi · Liens fin", "fin"},
        {"linked tickets with and without the accent", "Tickets liés Tickets lies encore", "encore"},
        {"date stamps, mal read for mai", "12 mal, 9:41 | Bonjour 3 déc., 18:02 à vous", "Bonjour à vous"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VisibleTextCleaner::clean(c.text), c.cleaned);
    }
}

TEST(VisibleTextCleanerTest, LeavesConversationTextAlone) {
    // Near misses of the patterns above: Fermer goes only when an icon character such as & stands
    // before it. A single line break is kept, as in "Bonjour\n• point", whereas the tab, line
    // break and space between deux and trois become one space.
    const struct {
        const char* name;
        const char* text;
        const char* cleaned;
    } kCases[] = {
        {"Fermer without its icon", "Fermer la porte", "Fermer la porte"},
        {"lower-case words: matching is case-sensitive", "fermer puis consultation 5 min",
         "fermer puis consultation 5 min"},
        {"a leading bullet, hyphen and space go", "•- Bonjour", "Bonjour"},
        {"a leading em dash stays", "— Bonjour", "— Bonjour"},
        {"only the start of the whole text is cleaned", "Bonjour\n• point\n- autre", "Bonjour\n• point\n- autre"},
        {"runs of spaces collapse, ends are trimmed", "  un   deux\t\n trois  ", "un deux trois"},
        {"two adjacent removals leave one space", "avant Tickets liés Tickets lies après", "avant après"},
        {"only chatter gives nothing", "Détails • Consultation 4 h & Fermer", ""},
        {"nothing stays nothing", "", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VisibleTextCleaner::clean(c.text), c.cleaned);
    }
}

// The patterns compile once, on the first call, whichever threads make it.
TEST(VisibleTextCleanerTest, FirstCallsFromSeveralThreads) {
    std::vector<std::thread> threads;
    // Sized before the threads start, so the vector never reallocates under them and each thread
    // writes its own element without a lock.
    std::vector<std::string> results(4);
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&results, i] { results[i] = VisibleTextCleaner::clean("Oui & Fermer"); });
    // The results may be read only after the joins, which also make each thread's write visible
    // here.
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, "Oui");
}

}  // namespace
}  // namespace murmurelle
