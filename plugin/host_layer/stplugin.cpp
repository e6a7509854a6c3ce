// pginit and the process-wide service-table pointer: written once, before
// any call, and only read afterwards, so calls on several threads at once
// share it safely.
#include "stplugin.h"

extern "C" {

tarvik_host_services* _stata_ = nullptr;

ST_retcode pginit(tarvik_host_services* services) {
    _stata_ = services;
    return TARVIK_PLUGIN_INTERFACE_VERSION;
}

}  // extern "C"
