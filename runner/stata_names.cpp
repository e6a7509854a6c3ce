/*
 * Turns arbitrary column names into distinct names of ASCII letters, digits and underscores, and
 * checks text for well-formed UTF-8. Names that already pass is_valid_name are kept where they are
 * still free; the others are rewritten by made_valid and numbered until unused. The UTF-8 check
 * stands apart from the naming, sharing only sequence_length with it. No state is kept between
 * calls.
 */
#include "stata_names.h"

#include <algorithm>
#include <cstdint>
#include <set>

#include "numbers.h"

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

// Plain ASCII ranges, so the locale has no say and the bytes of an accented letter never count as
// letters.
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool in_name(char c) { return is_letter(c) || is_digit(c) || c == '_'; }

// The length of the UTF-8 sequence a lead byte starts (1 for anything else).
std::size_t sequence_length(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    // 0xC0 and 0xC1 could only start overlong forms, so they count as 1; is_utf8 relies on this
    // and tests no two-byte sequence for overlength.
    if (lead >= 0xC2) return 2;
    return 1;
}

std::string made_valid(std::string_view name, std::size_t index) {
    name = trimmed(name);
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        const char c = name[i];
        if (in_name(c)) {
            out += c;
            ++i;
            continue;
        }
        out += '_';  // one for each character, however many bytes
        // The min keeps i within the name when its last sequence is cut short.
        i += std::min(sequence_length(static_cast<unsigned char>(c)), name.size() - i);
    }
    // The index counts from 0, so an empty first column becomes v1.
    if (out.empty()) out = std::string("v").append(std::to_string(index + 1));
    if (is_digit(out[0])) out.insert(out.begin(), '_');
    if (is_reserved(out)) out += '_';
    if (out.size() > max_name_length) out.resize(max_name_length);
    return out;
}

}  // namespace

bool is_valid_name(std::string_view name) {
    return !name.empty() && name.size() <= max_name_length && !is_digit(name[0]) &&
           std::all_of(name.begin(), name.end(), in_name) && !is_reserved(name);
}

std::vector<std::string> valid_names(const std::vector<std::string>& names, const std::vector<std::string>& taken) {
    std::set<std::string> used(taken.begin(), taken.end());
    std::vector<std::string> out(names.size());
    std::vector<bool> kept(names.size(), false);
    // Valid names are claimed first, so a rewritten name cannot take one from a later column: "a
    // b", "a_b" gives a_b_2, a_b.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (is_valid_name(names[i]) && used.insert(names[i]).second) {
            out[i] = names[i];
            kept[i] = true;
        }
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (kept[i]) continue;
        const std::string base = made_valid(names[i], i);
        std::string name = base;
        for (int n = 2; !used.insert(name).second; ++n) {
            const std::string suffix = std::string("_").append(std::to_string(n));
            // Cuts the base rather than the last attempt, so suffixes don't pile up and the result
            // stays within max_name_length.
            name = base.substr(0, std::min(base.size(), max_name_length - suffix.size())) + suffix;
        }
        out[i] = name;
    }
    return out;
}

// On failure bad_at, unless null, gets the offset of the offending sequence's first byte; on
// success it is left alone.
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
        if (n == 1 || i + n > text.size()) return fail(i);
        // Keeps the lead byte's payload bits; E2 82 AC goes 0x2, 0x82, 0x20AC.
        std::uint32_t cp = lead & (n == 2 ? 0x1Fu : n == 3 ? 0x0Fu : 0x07u);
        for (std::size_t k = 1; k < n; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) return fail(i);
            cp = (cp << 6) | (b & 0x3Fu);
        }
        const bool overlong = (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
        if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return fail(i);
        i += n;
    }
    return true;
}

}  // namespace tarvik::runner
