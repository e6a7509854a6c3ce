/*
 * Fills in the {name} places of a message template, looked up by its key, in one pass from left to
 * right.
 */
#include "common/messages.h"

#include "intake.h"

namespace tarvik::runner {

std::string runner_message(words::msg key, std::initializer_list<std::pair<std::string_view, std::string_view>> fields) {
    const std::string_view templ = intake::words_of(key, layout::wording::runner);
    std::string out;
    for (std::size_t i = 0; i < templ.size();) {
        if (templ[i] == '{') {
            const std::size_t close = templ.find('}', i);
            bool done = false;
            if (close != std::string_view::npos)
                for (const auto& [name, value] : fields)
                    if (name == templ.substr(i + 1, close - i - 1)) {
                        out += value;
                        i = close + 1;
                        done = true;
                        break;
                    }
            if (done) continue;
        }
        // A name not in fields, or a brace never closed, is copied as it stands; inserted values
        // aren't searched for further names.
        out += templ[i++];
    }
    return out;
}

}  // namespace tarvik::runner
