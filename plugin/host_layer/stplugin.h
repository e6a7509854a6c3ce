/* The host-interface layer the module is built on: the host's service table,
 * the process-wide pointer to it, and the names through which the module
 * reaches the host (SF_nobs, SF_vdata, SF_vstore, SF_ifobs, SF_in1, SF_in2,
 * SF_macro_save, SF_sdata, SV_missval, SF_is_missing, ST_int, ST_double, ST_retcode).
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

/* The services a host offers the module. Variable and observation indices
 * start at 1; a non-zero status means the service failed. The first three
 * are all a host of an earlier release offers: the module uses the others
 * only in a call whose arguments name its host (variable_layout.h). */
typedef struct tarvik_host_services {
    ST_int (*nobs)(void);                                          /* observation count */
    ST_retcode (*vdata)(ST_int var, ST_int obs, ST_double* value); /* read one numeric cell */
    ST_retcode (*vstore)(ST_int var, ST_int obs, ST_double value); /* store one numeric cell */
    ST_int (*ifobs)(ST_int obs);     /* 1 when the observation is in the call's if-selection */
    ST_int (*in1)(void);             /* the first observation of the call's in-range */
    ST_int (*in2)(void);             /* the last */
    ST_retcode (*macro_save)(char* name, char* text); /* sets a macro; "_name" a local of the caller */
    /* reads one string cell into text, which holds at least 2046 bytes
     * (the host's longest str#), zero-terminated */
    ST_retcode (*sdata)(ST_int var, ST_int obs, char* text);
} tarvik_host_services;

/* The interface version the module is built for; pginit returns it. */
#define TARVIK_PLUGIN_INTERFACE_VERSION 3

/* Set by pginit, read by every service call. */
extern tarvik_host_services* _stata_;

#define SF_nobs() (_stata_->nobs())
#define SF_vdata(var, obs, value) (_stata_->vdata((var), (obs), (value)))
#define SF_vstore(var, obs, value) (_stata_->vstore((var), (obs), (value)))
#define SF_ifobs(obs) (_stata_->ifobs((obs)))
#define SF_in1() (_stata_->in1())
#define SF_in2() (_stata_->in2())
#define SF_macro_save(name, text) (_stata_->macro_save((name), (text)))
#define SF_sdata(var, obs, text) (_stata_->sdata((var), (obs), (text)))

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
