#include "run/host.h"
#include "common/messages.h"

#include "intake.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace tarvik::runner {


namespace {

// The frame the services read and write: the service table carries no
// context, so the call in progress on this thread is kept in a slot of the
// thread's own. Each service reads it once.
#ifdef _WIN32
// MinGW's thread_local is emulated (a lookup through a library call, about
// 10 ns a service under Wine, a tenth of a one-thread run); the system's
// own thread-local slot is read from the thread's information block.
class frame_slot {
public:
    frame_slot() : index_(TlsAlloc()) {}
    host_frame* get() const { return static_cast<host_frame*>(TlsGetValue(index_)); }
    void set(host_frame* f) const { TlsSetValue(index_, f); }

private:
    DWORD index_;
};
const frame_slot current;
host_frame* current_frame() { return current.get(); }
void set_current_frame(host_frame* f) { current.set(f); }
#else
thread_local host_frame* current = nullptr;
host_frame* current_frame() { return current; }
void set_current_frame(host_frame* f) { current = f; }
#endif

bool in_frame(const host_frame* f, ST_int obs) { return f != nullptr && obs >= 1 && obs <= f->nobs; }

ST_int services_nobs() {
    const host_frame* f = current_frame();
    return f ? f->nobs : 0;
}

ST_retcode services_vdata(ST_int var, ST_int obs, ST_double* value) {
    const host_frame* f = current_frame();
    if (!in_frame(f, obs)) return host_range_status;
    const auto row = static_cast<std::size_t>(obs - 1);
    const int first_output = layout::first_input + f->input_count;
    if (var >= layout::first_input && var < first_output) {
        *value = f->inputs[static_cast<std::size_t>(var - layout::first_input)][row];
        return 0;
    }
    if (var >= first_output && var < first_output + f->output_count) {
        *value = f->outputs[static_cast<std::size_t>(var - first_output)][row];
        return 0;
    }
    return host_range_status;
}

ST_retcode services_vstore(ST_int var, ST_int obs, ST_double value) {
    host_frame* f = current_frame();
    if (!in_frame(f, obs)) return host_range_status;
    const int first_output = layout::first_input + f->input_count;
    if (var < first_output || var >= first_output + f->output_count)
        return host_range_status;  // the inputs are not the module's to change
    const auto row = static_cast<std::size_t>(obs - 1);
    f->outputs[static_cast<std::size_t>(var - first_output)][row] = value;
    f->stored[row] = 1;
    return 0;
}

// Every observation of a frame is in the call: the runner has no if or in.
ST_int services_ifobs(ST_int obs) { return in_frame(current_frame(), obs) ? 1 : 0; }
ST_int services_in1() { return 1; }
ST_int services_in2() { return services_nobs(); }

// The locals the module tells its host; any other is not the runner's.
ST_retcode services_macro_save(char* name, char* text) {
    host_frame* f = current_frame();
    if (f == nullptr || name == nullptr || text == nullptr) return host_range_status;
    const std::string_view n = name;
    if (n == "_tarvik_version") f->version = text;
    else if (n == "_tarvik_report") f->report = text;
    else if (n == "_tarvik_error") f->refusal = text;
    else f->other_locals.emplace_back(n, text);
    return 0;
}

// The runner's frame holds numbers only: it makes no call that reads text.
ST_retcode services_sdata(ST_int, ST_int, char*) { return host_range_status; }

tarvik_host_services services = {services_nobs, services_vdata, services_vstore,     services_ifobs,
                                 services_in1,  services_in2,   services_macro_save, services_sdata};

}  // namespace

std::optional<error> host::start() {
    const ST_retcode version = module_.init(&services);
    if (version != TARVIK_PLUGIN_INTERFACE_VERSION)
        return file_error(errc::plugin_version, shown_,
                          "pginit answered " + std::to_string(version) + ", this host speaks version " +
                              std::to_string(TARVIK_PLUGIN_INTERFACE_VERSION));
    // The version request, on a frame without observations: a module of an
    // earlier release refuses the word (or says nothing).
    host_frame none;
    char word[] = "version";
    char* args[] = {word, nullptr};
    set_current_frame(&none);
    const ST_retcode status = module_.call(1, args);
    set_current_frame(nullptr);
    const std::string_view mine = TARVIK_VERSION;
    if (status != 0 || none.version.empty())
        return file_error(errc::module_release, shown_,
                          runner_message(words::msg::module_old, {{"module", shown_}, {"version", mine}}));
    if (none.version != mine)
        return file_error(errc::module_release, shown_,
                          runner_message(words::msg::module_other,
                                         {{"module", shown_}, {"module_version", none.version}, {"version", mine}}));
    module_version_ = none.version;
    // Calls on several threads at once only where the module says it keeps
    // nothing between them.
    bool threads = false;
    for (const auto& [name, text] : none.other_locals) threads = threads || (name == "_tarvik_threads" && text == "yes");
    concurrent_ = concurrent_ && threads;
    return std::nullopt;
}

std::optional<error> host::call(host_frame& frame, int argc, char** argv) {
    std::unique_lock<std::mutex> turn(turn_, std::defer_lock);
    if (!concurrent_) turn.lock();
    set_current_frame(&frame);
    const ST_retcode status = module_.call(argc, argv);
    set_current_frame(nullptr);
    if (status != 0)
        return file_error(errc::plugin_status, shown_,
                          "stata_call returned status " + std::to_string(status));
    return std::nullopt;
}

}  // namespace tarvik::runner
