#include "MurmurelleContext/VisibleTextCleaner.h"

#include "MurmurelleBase/Regex.h"
#include "MurmurelleBase/Text.h"

#include <array>
#include <vector>

namespace murmurelle {
namespace {

// In this order: each works on what the one before left. Case-sensitive, and `^` is the start of the
// whole text. The French interface texts come from the help-desk and chat tools users answer in.
constexpr std::array<std::string_view, 25> chatter{
    R"([•·]?\s*Attribution\s*:\s*Workflow\s*:\s*«[^»>]{0,100}[»>]?)",
    R"(\s*a\s+attribué\s+(?:à\s+)?[A-Z][\w\-]+(?:\s+et\s+[\w\-]+)*)",
    R"([•·]?\s*Attribution\s*:\s*[A-Z][\w\-]+(?:\s+et\s+[\w\-]+)*(?:\s*\(par\s+défaut\))?)",
    R"(\bFin\s+a\s+suivi\s+les\s+conseils\s+ci-dessous)",
    R"(\bFin\s+a\s+automatiquement\s+repris\s+la\s+conversation)",
    R"(\bFin\s+a\s+réactivé\s+automatiquement\s+le\s+ticket)",
    R"([&€(]?\s*Vous\s+avez\s+mis\s+la\s+conversation\s+en\s+pause(?:\s+jusqu'à\s+[\d\sa-zéàèïçô,:\-]{1,25})?)",
    R"([&€(]?\s*Vous\s+avez\s+repris\s+la\s+conversation)",
    R"([&€(]?\s*Vous\s+avez\s+mis\s+le\s+ticket\s+en\s+pause(?:\s+jusqu'à\s+[\d\sa-zéàèïçô,:\-]{1,25})?)",
    R"(\bConsultation\s*[•·]?\s*\d+\s*(?:min|h)\b)",
    R"([&€]\s*Fermer\b)",
    R"(«\s*Assignment\s+Rules[^»>]{0,80}[»>]?)",
    R"(\bWarnings\s+Utilisez\s+un\s+langage\s+simple\b)",
    R"(\bDétails\s*[•·*]\s*(?:[A-Z]\s+)?[\w.+\-]+@[\w.\-]+\.[A-Za-z]{2,8}\s*[*•·]?)",
    R"(\bDétails\s*[•·*])",
    R"([•·*]\s*Stripe\b)",
    R"(@\s*\d{1,2}\s*h\s*\d{1,2}\s*h\s+jusqu'?a\s+\w+\.?\s*\d{1,2}\s*h)",
    R"((?:\d{1,2}\s*[hm]\s*)?[&€(]?\s*[A-Z][\w\-]+\s+a\s+repris\s+la\s+conversation)",
    R"((?:\d{1,2}\s*[hm]\s*)?[&€(]?\s*[A-Z][\w\-]+\s+a\s+résolu\s+(?:la\s+conversation|le\s+ticket))",
    R"((?:\d{1,2}\s*[hm]\s*)?[&€(]?\s*[A-Z][\w\-]+\s+a\s+ré?ouvert\s+(?:la\s+conversation|le\s+ticket))",
    R"((?:\d{1,2}\s*[hm]\s*)?[&€(]?\s*[A-Z][\w\-]+\s+a\s+assigné\s+(?:la\s+conversation|le\s+ticket))",
    R"((?:Responsable\s+)?[A-Z][\w\-]+\s+[A-Z][\w\-]+\s+commented\s+on\s+[A-Z]{2,6}-\d{1,6}:\s*[^.]{0,120}\.)",
    R"([•·*]\s*Liens(?:\s+Ticket\s+de\s+suivi)?\b)",
    R"(\bTickets\s+li[ée]s\b)",
    R"(\b\d{1,2}\s+(?:janv|févr|mars|avril|mai|mal|juin|juil|août|sept|oct|nov|déc)\.?\s*,\s*\d{1,2}:\d{2}\s*\|?)",
};

// Compiled once, on first use (a function-local static: concurrent first calls wait for one
// compilation). A pattern that does not compile is left out, and the others keep their order.
const std::vector<Regex>& patterns() {
    static const std::vector<Regex> compiled = [] {
        std::vector<Regex> list;
        for (const auto pattern : chatter)
            // Fixed patterns on a text of at most a few hundred characters: the limit is only a
            // backstop, far above what a match costs.
            if (auto regex = Regex::compileUserPattern(pattern, Regex::none, 1000)) list.push_back(std::move(*regex));
        return list;
    }();
    return compiled;
}

}  // namespace

std::string VisibleTextCleaner::clean(std::string_view text) {
    static const Regex spaceRuns(R"(\s{2,})");
    static const Regex leadingMarks(R"(^[•·*\-_=\s]+)");
    std::string cleaned(text);
    for (const auto& pattern : patterns()) cleaned = pattern.replaceAllLiteral(cleaned, " ");
    cleaned = spaceRuns.replaceAllLiteral(cleaned, " ");
    cleaned = leadingMarks.replaceAllLiteral(cleaned, "");
    return std::string(text::trimmed(cleaned));
}

}  // namespace murmurelle
