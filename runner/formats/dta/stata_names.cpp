#include "formats/dta/stata_names.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>

#include "common/numbers.h"

namespace tarvik::runner {
namespace {

bool is_reserved(std::string_view name) {
    static const std::string_view words[] = {"_all", "_b",   "byte",  "_coef", "_cons", "double", "float",
                                             "if",   "in",   "int",   "long",  "_n",    "_N",     "_pi",
                                             "_pred", "_rc", "_skip", "strL",  "using", "with"};
    if (std::find(std::begin(words), std::end(words), name) != std::end(words)) return true;
    // str1 to str2045, the string storage types.
    if (name.size() > 3 && name.substr(0, 3) == "str" &&
        std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return true;
    return false;
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool in_name(char c) { return is_letter(c) || is_digit(c) || c == '_'; }

// The length of the UTF-8 sequence a lead byte starts (1 for anything else).
std::size_t sequence_length(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2) return 2;
    return 1;
}

// The code point of the well-formed UTF-8 sequence of n bytes at p, or -1.
long code_point(std::string_view p, std::size_t n) {
    if (n < 2 || p.size() < n) return -1;
    const auto lead = static_cast<unsigned char>(p[0]);
    long cp = lead & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(p[k]);
        if ((b & 0xC0) != 0x80) return -1;
        cp = (cp << 6) | (b & 0x3F);
    }
    const bool overlong = (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
    if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return -1;
    return cp;
}

// Whether a character beyond ASCII may be in a name, as the host's Unicode
// names allow letters (and marks) of any script: the Latin, Greek,
// Cyrillic and other alphabets, the syllabaries and ideographs; not
// punctuation, symbols, spaces, arrows, box drawing, emoji or private use.
// By blocks, so a few symbols inside a block of letters pass.
bool is_name_code_point(long cp) {
    if (cp < 0xC0) return cp == 0xAA || cp == 0xB5 || cp == 0xBA;
    if (cp == 0xD7 || cp == 0xF7) return false;  // the multiplication and division signs
    if (cp < 0x2000) return cp != 0x37E && cp != 0x387;  // the Greek question mark and ano teleia
    if (cp < 0x2C00) return false;                       // punctuation, symbols, arrows, mathematics
    if (cp < 0x2E00) return true;                        // Glagolitic, Coptic, Tifinagh, Ethiopic
    if (cp < 0x3040) return cp >= 0x3005 && cp <= 0x3007;  // CJK punctuation but its iteration marks
    if (cp < 0xE000) return true;                          // kana, Hangul, ideographs
    if (cp < 0xF900) return false;                         // private use
    if (cp < 0xFE00) return true;
    if (cp < 0xFE70) return false;  // variation selectors, compatibility forms
    if (cp < 0xFEFF) return true;   // Arabic presentation forms
    if (cp >= 0xFF21 && cp <= 0xFF3A) return true;  // full-width letters
    if (cp >= 0xFF41 && cp <= 0xFF5A) return true;
    if (cp >= 0xFF66 && cp <= 0xFFDC) return true;  // half-width kana and Hangul
    if (cp < 0x10000) return false;
    if (cp < 0x1F000) return true;   // the supplementary scripts
    if (cp < 0x20000) return false;  // emoji and other symbols
    return cp < 0x40000;             // more ideographs
}

// The bytes of the name character at the start of text (an ASCII letter,
// digit or '_', or a letter of another script in UTF-8), or 0.
std::size_t name_character(std::string_view text) {
    if (text.empty()) return 0;
    if (in_name(text[0])) return 1;
    const std::size_t n = sequence_length(static_cast<unsigned char>(text[0]));
    const long cp = code_point(text, n);
    return cp >= 0 && is_name_code_point(cp) ? n : 0;
}

// The name cut to max_name_length characters (not bytes).
std::string cut_to_length(std::string name) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < name.size();) {
        if (characters == max_name_length) {
            name.resize(i);
            break;
        }
        i += std::min(sequence_length(static_cast<unsigned char>(name[i])), name.size() - i);
        ++characters;
    }
    return name;
}

std::size_t characters_of(std::string_view name) {
    std::size_t n = 0;
    for (const char c : name)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

std::string made_valid(std::string_view name, std::size_t index) {
    name = trimmed(name);
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        if (const std::size_t n = name_character(name.substr(i))) {
            out.append(name.substr(i, n));
            i += n;
            continue;
        }
        out += '_';  // one for each character, however many bytes
        i += std::min(sequence_length(static_cast<unsigned char>(name[i])), name.size() - i);
    }
    if (out.empty()) out = std::string("v").append(std::to_string(index + 1));
    if (is_digit(out[0])) out.insert(out.begin(), '_');
    if (is_reserved(out)) out += '_';
    return cut_to_length(std::move(out));
}

}  // namespace

bool is_valid_name(std::string_view name) {
    if (name.empty() || characters_of(name) > max_name_length || is_digit(name[0]) || is_reserved(name)) return false;
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t n = name_character(name.substr(i));
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::vector<std::string> valid_names(const std::vector<std::string>& names, const std::vector<std::string>& taken) {
    std::set<std::string> used(taken.begin(), taken.end());
    std::vector<std::string> out(names.size());
    std::vector<bool> kept(names.size(), false);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (is_valid_name(names[i]) && used.insert(names[i]).second) {
            out[i] = names[i];
            kept[i] = true;
        }
    // The next suffix to try for each stem: many columns of one name take
    // _2, _3, ... in turn, each tried once, not all again for every column.
    std::map<std::string, int> next;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (kept[i]) continue;
        const std::string base = made_valid(names[i], i);
        std::string name = base;
        int& from = next.try_emplace(base, 2).first->second;
        for (int& n = from; !used.insert(name).second; ++n) {
            const std::string suffix = std::string("_").append(std::to_string(n));
            std::string stem = base;
            while (characters_of(stem) + suffix.size() > max_name_length) {
                // One character off the end: its continuation bytes, then its first.
                while (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0xC0) == 0x80) stem.pop_back();
                if (!stem.empty()) stem.pop_back();
            }
            name = stem + suffix;
        }
        out[i] = name;
    }
    return out;
}

bool is_utf8(std::string_view text, std::size_t* bad_at) {
    const auto fail = [&](std::size_t i) {
        if (bad_at) *bad_at = i;
        return false;
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        const std::size_t n = sequence_length(lead);
        if (code_point(text.substr(i), n) < 0) return fail(i);
        i += n;
    }
    return true;
}

}  // namespace tarvik::runner
