/* The host-interface layer the module is built on: the host's service table,
 * the process-wide pointer to it, and the names through which the module
 * reaches the host (SF_nobs, SF_vdata, SF_vstore, SV_missval, SF_is_missing,
 * ST_int, ST_double, ST_retcode).
 *
 * The table's layout is this project's own; the runner (runner/) is the host
 * that fills it. Building with TARVIK_HOST_SDK_DIR swaps this file for the host
 * vendor's, and the module's code compiles unchanged against either.
 */
#ifndef TARVIK_STPLUGIN_H
#define TARVIK_STPLUGIN_H

#include "tarvik_export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int ST_int;
typedef double ST_double;
typedef int ST_retcode;

/* The three services a host offers the module. Variable and observation
 * indices start at 1; a non-zero status means the service failed. */
typedef struct tarvik_host_services {
    ST_int (*nobs)(void);                                          /* observation count */
    ST_retcode (*vdata)(ST_int var, ST_int obs, ST_double* value); /* read one numeric cell */
    ST_retcode (*vstore)(ST_int var, ST_int obs, ST_double value); /* store one numeric cell */
} tarvik_host_services;

/* The interface version the module is built for; pginit returns it. */
#define TARVIK_PLUGIN_INTERFACE_VERSION 3

/* Set by pginit, read by every service call. */
extern tarvik_host_services* _stata_;

#define SF_nobs() (_stata_->nobs())
#define SF_vdata(var, obs, value) (_stata_->vdata((var), (obs), (value)))
#define SF_vstore(var, obs, value) (_stata_->vstore((var), (obs), (value)))

/* The host's system missing value "." is 2^1023; every larger double is one
 * of its extended missing values (.a to .z). The host has no NaN. */
#define SV_missval (0x1p1023)
#define SF_is_missing(z) ((z) >= SV_missval)

/* The host calls pginit once, after loading the module and before any
 * stata_call, with its service table. */
TARVIK_EXPORT ST_retcode pginit(tarvik_host_services* services);

#ifdef __cplusplus
}
#endif

#endif /* TARVIK_STPLUGIN_H */
