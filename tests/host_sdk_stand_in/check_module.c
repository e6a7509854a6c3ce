/* Loads a module built with TARVIK_HOST_SDK_DIR pointing at this folder,
 * serves it one observation through the stand-in table and checks the FEV1
 * results of the worked example (male, 40 years, 175 cm, group 1, FEV1 4.0).
 * Usage: check_module <module file>; exit 0 when the results are right. */
#include <dlfcn.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "stplugin.h"

static double cells[20] = {0, 40.0, 1, 175, 1, 4.0, 5.0, 0.8};

static ST_int count(void) { return 1; }
static char version[32];
static ST_retcode macro(char* name, char* text) {
    if (strcmp(name, "_tarvik_version") == 0) snprintf(version, sizeof version, "%s", text);
    return 0;
}
static ST_int first(void) { return 1; }
static ST_int selected(ST_int obs) { return obs == 1; }
static ST_retcode data(ST_int var, ST_int obs, ST_double* z) {
    if (obs != 1 || var < 1 || var > 19) return 198;
    *z = cells[var];
    return 0;
}
static ST_retcode store(ST_int var, ST_int obs, ST_double z) {
    if (obs != 1 || var < 8 || var > 19) return 198;
    cells[var] = z;
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    ST_retcode (*init)(stand_in_table*) = (ST_retcode(*)(stand_in_table*))dlsym(module, "pginit");
    ST_retcode (*call)(int, char**) = (ST_retcode(*)(int, char**))dlsym(module, "stata_call");
    if (!init || !call) {
        fprintf(stderr, "pginit or stata_call not exported\n");
        return 1;
    }
    stand_in_table table = {0, store, 0, data, count, macro, first, first, selected};
    if (init(&table) != 3 || call(0, 0) != 0) return 1;
    /* The version request, through the SDK's macro service. */
    char word[] = "version";
    char* version_args[] = {word};
    if (call(1, version_args) != 0 || strcmp(version, TARVIK_VERSION) != 0) {
        fprintf(stderr, "the version request answered \"%s\", expected %s\n", version, TARVIK_VERSION);
        return 1;
    }
    const double want[4] = {4.0780, -0.1546, 3.2314, 4.8905};
    for (int j = 0; j < 4; ++j) {
        if (fabs(cells[8 + j] - want[j]) > 0.00005) {
            fprintf(stderr, "variable %d: %.6f, expected %.4f\n", 8 + j, cells[8 + j], want[j]);
            return 1;
        }
    }
    printf("module built against the stand-in host SDK: exports and results correct\n");
    return 0;
}
