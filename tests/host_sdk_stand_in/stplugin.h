/* A stand-in for a host vendor's plugin-interface files, used only to check
 * that the TARVIK_HOST_SDK_DIR build compiles the module against a header and
 * a C source other than the project's own. It is written from the names the
 * module uses; its table layout deliberately differs from ours (an extra
 * leading member, the services in another order), so a module that reached
 * past those names would not build or would fail its check. */
#ifndef STAND_IN_STPLUGIN_H
#define STAND_IN_STPLUGIN_H

/* A module build names its platform in SYSTEM, as a vendor's plugin build
 * instructions ask; the stand-in checks that it names the target's. */
#define OPUNIX 1
#define STWIN32 2
#define APPLEMAC 3
#if !defined(SYSTEM)
#error "SYSTEM is not defined: the build must name the platform (OPUNIX, STWIN32 or APPLEMAC)"
#elif (defined(_WIN32) && SYSTEM != STWIN32) || (defined(__APPLE__) && SYSTEM != APPLEMAC) || \
    (defined(__linux__) && SYSTEM != OPUNIX)
#error "SYSTEM names another platform than the one being built for"
#endif

#if defined(_WIN32)
#define STAND_IN_EXPORT __declspec(dllexport)
#else
#define STAND_IN_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int ST_int;
typedef double ST_double;
typedef int ST_retcode;

typedef struct stand_in_table {
    long reserved;
    ST_retcode (*store)(ST_int, ST_int, ST_double);
    ST_retcode (*text)(ST_int, ST_int, char*);
    ST_retcode (*data)(ST_int, ST_int, ST_double*);
    ST_int (*count)(void);
    ST_retcode (*macro)(char*, char*);
    ST_int (*last)(void);
    ST_int (*first)(void);
    ST_int (*selected)(ST_int);
} stand_in_table;

extern stand_in_table* _stata_;

#define SF_nobs() (_stata_->count())
#define SF_vdata(i, j, z) (_stata_->data((i), (j), (z)))
#define SF_vstore(i, j, z) (_stata_->store((i), (j), (z)))
#define SF_ifobs(j) (_stata_->selected((j)))
#define SF_in1() (_stata_->first())
#define SF_in2() (_stata_->last())
#define SF_macro_save(m, t) (_stata_->macro((m), (t)))
#define SF_sdata(i, j, s) (_stata_->text((i), (j), (s)))
#define SV_missval 8.98846567431158e+307
#define SF_is_missing(z) ((z) >= SV_missval)

STAND_IN_EXPORT ST_retcode pginit(stand_in_table* p);

#ifdef __cplusplus
}
#endif

#endif
