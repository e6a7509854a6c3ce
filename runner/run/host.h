// The host side of the module's interface: the three services over columns
// held in memory, and one stata_call over them.
//
// The service table carries no context, so the services find the frame of
// the call in progress through a pointer of the calling thread's own: each
// thread sets it before its call and clears it after. Calls on several
// threads at once therefore each see their own frame. Whether a module may
// be called on several threads at once is its own to say: it answers the
// version request with the local tarvik_threads "yes" when it keeps nothing
// between calls but the service table (as this project's module does); any
// other module may keep state, and is called on one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "run/plugin_loader.h"
#include "generated/messages.h"
#include "variable_layout.h"

namespace tarvik::runner {

// The dataset of one call: nobs observations of the input columns (read)
// and the result columns (read and written), variables 1 to input_count and
// input_count + 1 to input_count + output_count, and a flag per observation
// set when the module stores any of its results.
struct host_frame {
    std::array<const double*, layout::max_inputs> inputs{};
    std::array<double*, layout::max_outputs> outputs{};
    int input_count = 0;
    int output_count = 0;
    std::uint8_t* stored = nullptr;
    int nobs = 0;
    // The locals the module saves through the macro service: its version,
    // the report of what the call found, why it refused its arguments; and
    // the others (its messages in the words the call asked for), by name.
    std::string version, report, refusal;
    std::vector<std::pair<std::string, std::string>> other_locals;
};

// The status the services answer for a variable or observation outside the
// frame.
inline constexpr ST_retcode host_range_status = 198;

class host {
public:
    // `shown` names the module in messages; `concurrent` lets call() run
    // on several threads at once where the module says it takes that
    // (otherwise the calls take turns).
    host(const plugin& module, std::string shown, bool concurrent = false)
        : module_(module), shown_(std::move(shown)), concurrent_(concurrent) {}

    // pginit with the service table, then the module's version asked for:
    // once, before any call. A module of another release (or of one before
    // the version request) is refused, naming both versions.
    std::optional<error> start();
    // The version the module answered.
    const std::string& module_version() const { return module_version_; }
    // One stata_call over the frame with the given arguments; its status if
    // not 0. Safe to call from several threads at once.
    std::optional<error> call(host_frame& frame, int argc = 0, char** argv = nullptr);
    bool concurrent() const { return concurrent_; }

private:
    const plugin& module_;
    std::string shown_;
    bool concurrent_;
    std::mutex turn_;  // the calls of a module that is not concurrent, one at a time
    std::string module_version_;
};

}  // namespace tarvik::runner
