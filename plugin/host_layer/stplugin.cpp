// pginit and the process-wide service-table pointer.
#include "stplugin.h"

extern "C" {

tarvik_host_services* _stata_ = nullptr;

ST_retcode pginit(tarvik_host_services* services) {
    _stata_ = services;
    return TARVIK_PLUGIN_INTERFACE_VERSION;
}

}  // extern "C"
