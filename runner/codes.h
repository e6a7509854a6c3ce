// The codes people write for sex, and dates: the words for male and female
// in the languages of our users, a .dta value label's words, and ISO 8601
// dates as the host's daily dates.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tarvik::runner {

// The words of each meaning, in lower case (UTF-8); the Stata command holds
// the same lists. A single letter only where no language we know gives it
// the other meaning: "h" (Spanish and French "hombre", "homme") is left out
// because Spanish writes "m" for "mujer".
namespace sex_words {
using namespace std::string_view_literals;
inline constexpr std::array male = {
    "m"sv,       "male"sv,      "males"sv,     "man"sv,      "men"sv,       "boy"sv,       "mand"sv,
    "mænd"sv,    "dreng"sv,     "mann"sv,      "männlich"sv, "maennlich"sv, "junge"sv,     "mannelijk"sv,
    "jongen"sv,  "pojke"sv,     "gutt"sv,      "mies"sv,     "poika"sv,     "homme"sv,     "masculin"sv,
    "garçon"sv,  "hombre"sv,    "masculino"sv, "varón"sv,    "varon"sv,     "uomo"sv,      "maschio"sv,
    "maschile"sv, "homem"sv,    "masc"sv,
};
inline constexpr std::array female = {
    "f"sv,        "female"sv,     "females"sv,  "woman"sv,    "women"sv,     "girl"sv,     "w"sv,
    "kvinde"sv,   "kvinder"sv,    "pige"sv,     "frau"sv,     "weiblich"sv,  "mädchen"sv,  "maedchen"sv,
    "vrouw"sv,    "vrouwelijk"sv, "meisje"sv,   "kvinna"sv,   "kvinne"sv,    "jente"sv,    "pike"sv,
    "nainen"sv,   "tyttö"sv,      "femme"sv,    "féminin"sv,  "feminin"sv,   "fille"sv,    "mujer"sv,
    "femenino"sv, "donna"sv,      "femmina"sv,  "femminile"sv, "mulher"sv,   "feminino"sv, "fem"sv,
};
inline constexpr std::array neither = {
    "x"sv,           "u"sv,          "?"sv,         "unknown"sv,   "not known"sv,  "not stated"sv,
    "other"sv,       "diverse"sv,    "divers"sv,    "intersex"sv,  "non-binary"sv, "nonbinary"sv,
    "ukendt"sv,      "andet"sv,      "unbekannt"sv, "andere"sv,    "onbekend"sv,   "anders"sv,
    "okänd"sv,       "annat"sv,      "ukjent"sv,    "annet"sv,     "tuntematon"sv, "muu"sv,
    "inconnu"sv,     "autre"sv,      "desconocido"sv, "otro"sv,    "sconosciuto"sv, "altro"sv,
    "desconhecido"sv, "outro"sv,
};
}  // namespace sex_words

// What a word in a sex column says.
enum class sex_meaning {
    unknown,  // no word we know: the run must not guess
    male,
    female,
    neither,  // a word for "not known" or for neither sex: no results
};

// The meaning of a word (a cell's text or a value label), in any case, the
// spaces around it ignored: "M", "male", "Mann", "kvinde", "féminin" ...;
// "unknown", "X", "other" ... are neither.
sex_meaning sex_word(std::string_view text);

// A few words of each meaning, for messages: "M, F, male, female, man, woman".
inline constexpr const char* sex_words_shown = "M, F, male, female, man, woman, and the same in Danish, German, "
                                               "Dutch, the Nordic and Romance languages";

// An ISO 8601 calendar date, "2026-03-01", as the host's daily date: days
// since 1 January 1960. Nothing for other text or a date that does not exist
// (2026-02-30).
std::optional<double> iso_date(std::string_view text);

// The days in a year of the age from dates.
inline constexpr double days_per_year = 365.25;

// Whether a .dta display format is a daily date's ("%td", "%tdDD/NN/CCYY",
// "%-td", the old "%d").
bool is_daily_date_format(std::string_view format);

}  // namespace tarvik::runner
