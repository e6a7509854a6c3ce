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

// What the services read and write during a call, laid out for them: the
// columns by variable (variable v is column v - 1), the result columns by
// result, and the counts as unsigned, so that one comparison checks each
// index (an index below 1 wraps round to a large one). Made by host::call
// from its frame, once per call; the services run once per cell.
struct call_view {
    std::array<const double*, layout::max_inputs + layout::max_outputs> columns{};
    std::array<double*, layout::max_outputs> outputs{};
    unsigned variables = 0;     // inputs and results
    unsigned first_result = 1;  // the variables before it are inputs, read only
    unsigned results = 0;
    unsigned nobs = 0;
    std::uint8_t* stored = nullptr;
    host_frame* frame = nullptr;  // null outside a call
};

call_view view_of(host_frame& f) {
    static_assert(layout::first_input == 1, "the services take variable v as column v - 1");
    call_view v;
    const auto inputs = static_cast<std::size_t>(f.input_count), results = static_cast<std::size_t>(f.output_count);
    for (std::size_t j = 0; j < inputs; ++j) v.columns[j] = f.inputs[j];
    for (std::size_t k = 0; k < results; ++k) v.columns[inputs + k] = v.outputs[k] = f.outputs[k];
    v.first_result = static_cast<unsigned>(inputs) + 1;
    v.results = static_cast<unsigned>(results);
    v.variables = static_cast<unsigned>(inputs) + v.results;
    v.nobs = f.nobs > 0 ? static_cast<unsigned>(f.nobs) : 0;
    v.stored = f.stored;
    v.frame = &f;
    return v;
}

// Outside a call: no observations, no variables, no frame.
const call_view no_call;

// The call in progress on this thread: the service table carries no
// context, so it is kept in a slot of the thread's own, never null (no_call
// between calls). Each service reads it once.
#ifdef _WIN32
// MinGW's thread_local is emulated (a lookup through a library call, about
// 10 ns a service under Wine, a tenth of a one-thread run); the system's
// own thread-local slot is read from the thread's information block.
class view_slot {
public:
    view_slot() : index_(TlsAlloc()) {}
    const call_view* get() const {
        const void* v = TlsGetValue(index_);  // null on a thread that never set it
        return v ? static_cast<const call_view*>(v) : &no_call;
    }
    void set(const call_view* v) const { TlsSetValue(index_, const_cast<call_view*>(v)); }

private:
    DWORD index_;
};
const view_slot current;
const call_view* current_view() { return current.get(); }
void set_current_view(const call_view* v) { current.set(v); }
#else
thread_local const call_view* current = &no_call;
const call_view* current_view() { return current; }
void set_current_view(const call_view* v) { current = v; }
#endif

// The observation's row from 0, or a value not below nobs when obs is
// outside 1 to nobs.
unsigned row_of(ST_int obs) { return static_cast<unsigned>(obs) - 1u; }

ST_int services_nobs() { return static_cast<ST_int>(current_view()->nobs); }

ST_retcode services_vdata(ST_int var, ST_int obs, ST_double* value) {
    const call_view* v = current_view();
    const unsigned row = row_of(obs), column = static_cast<unsigned>(var) - 1u;
    if (row >= v->nobs || column >= v->variables) return host_range_status;
    *value = v->columns[column][row];
    return 0;
}

ST_retcode services_vstore(ST_int var, ST_int obs, ST_double value) {
    const call_view* v = current_view();
    // The inputs are not the module's to change: below the first result,
    // the index wraps round.
    const unsigned row = row_of(obs), result = static_cast<unsigned>(var) - v->first_result;
    if (row >= v->nobs || result >= v->results) return host_range_status;
    v->outputs[result][row] = value;
    v->stored[row] = 1;
    return 0;
}

// Every observation of a frame is in the call: the runner has no if or in.
ST_int services_ifobs(ST_int obs) { return row_of(obs) < current_view()->nobs ? 1 : 0; }
ST_int services_in1() { return 1; }
ST_int services_in2() { return services_nobs(); }

// The locals the module tells its host; any other is not the runner's.
ST_retcode services_macro_save(char* name, char* text) {
    host_frame* f = current_view()->frame;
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
    const call_view none_view = view_of(none);
    char word[] = "version";
    char* args[] = {word, nullptr};
    set_current_view(&none_view);
    const ST_retcode status = module_.call(1, args);
    set_current_view(&no_call);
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
    const call_view view = view_of(frame);
    set_current_view(&view);
    const ST_retcode status = module_.call(argc, argv);
    set_current_view(&no_call);
    if (status != 0)
        return file_error(errc::plugin_status, shown_,
                          "stata_call returned status " + std::to_string(status));
    return std::nullopt;
}

}  // namespace tarvik::runner
