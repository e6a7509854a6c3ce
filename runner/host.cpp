/*
 * Answers the module's requests for values from the frame of the call running on the same thread.
 * start() gives the module the table of services and checks the version it answers; call() then
 * points current at a frame, runs the module and clears current again. In between, the services
 * read inputs and results and store results by variable number and 1-based observation; outside a
 * call they report no observations and a range status.
 */
#include "host.h"

namespace tarvik::runner {
namespace {

// The frame the services read and write: the service table carries no
// context, so the call in progress on this thread is kept here, one per
// thread.
thread_local host_frame* current = nullptr;

bool in_frame(ST_int obs) { return current != nullptr && obs >= 1 && obs <= current->nobs; }

ST_int services_nobs() { return current ? current->nobs : 0; }

ST_retcode services_vdata(ST_int var, ST_int obs, ST_double* value) {
    if (!in_frame(obs)) return host_range_status;
    const auto row = static_cast<std::size_t>(obs - 1);
    if (var >= layout::first_input && var < layout::first_output) {
        *value = current->inputs[static_cast<std::size_t>(var - layout::first_input)][row];
        return 0;
    }
    if (var >= layout::first_output && var < layout::first_output + layout::output_count) {
        *value = current->outputs[static_cast<std::size_t>(var - layout::first_output)][row];
        return 0;
    }
    return host_range_status;
}

ST_retcode services_vstore(ST_int var, ST_int obs, ST_double value) {
    if (!in_frame(obs) || var < layout::first_output || var >= layout::first_output + layout::output_count)
        return host_range_status;  // the inputs are not the module's to change
    const auto row = static_cast<std::size_t>(obs - 1);
    current->outputs[static_cast<std::size_t>(var - layout::first_output)][row] = value;
    // One flag per row, whichever result was stored, even a missing one.
    current->stored[row] = 1;
    return 0;
}

tarvik_host_services services = {services_nobs, services_vdata, services_vstore};

}  // namespace

std::optional<error> host::start() {
    const ST_retcode version = module_.init(&services);
    if (version != TARVIK_PLUGIN_INTERFACE_VERSION)
        return file_error(errc::plugin_version, shown_,
                          "pginit answered " + std::to_string(version) + ", this host speaks version " +
                              std::to_string(TARVIK_PLUGIN_INTERFACE_VERSION));
    return std::nullopt;
}

std::optional<error> host::call(host_frame& frame, int argc, char** argv) {
    // Deferred, so the lock is taken only where concurrent_ is false; other calls then wait until
    // this one returns.
    std::unique_lock<std::mutex> turn(turn_, std::defer_lock);
    if (!concurrent_) turn.lock();
    // A service called from another thread during this call would not see this frame.
    current = &frame;
    const ST_retcode status = module_.call(argc, argv);
    current = nullptr;
    if (status != 0)
        return file_error(errc::plugin_status, shown_,
                          "stata_call returned status " + std::to_string(status));
    return std::nullopt;
}

}  // namespace tarvik::runner
