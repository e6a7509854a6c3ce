/* Loads a module built with TARVIK_HOST_SDK_DIR pointing at this folder,
 * serves it one observation through the stand-in table and checks the FEV1
 * results of the worked example (male, 40 years, 175 cm, group 1, FEV1 4.0);
 * then the report of that observation, its id a string read through the
 * SDK's string service. Usage: check_module <module file>; exit 0 when the
 * results and the page are right. */
#define _DEFAULT_SOURCE /* mkdtemp */
#include <dlfcn.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "stplugin.h"

static double cells[20] = {0, 40.0, 1, 175, 1, 4.0, 5.0, 0.8};
/* In the report call the id comes first: every other variable one on. */
static int shift = 0;

static ST_int count(void) { return 1; }
static char version[32];
static ST_retcode macro(char* name, char* text) {
    if (strcmp(name, "_tarvik_version") == 0) snprintf(version, sizeof version, "%s", text);
    return 0;
}
static ST_int first(void) { return 1; }
static ST_int selected(ST_int obs) { return obs == 1; }
static ST_retcode data(ST_int var, ST_int obs, ST_double* z) {
    if (obs != 1 || var < 1 + shift || var > 19 + shift) return 198;
    *z = cells[var - shift];
    return 0;
}
static ST_retcode text(ST_int var, ST_int obs, char* s) {
    if (obs != 1 || var != 1 || shift != 1) return 198;
    strcpy(s, "S<1>");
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
    stand_in_table table = {0, store, text, data, count, macro, first, first, selected};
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
    /* The report: a page for the observation, its id shown as text. */
    char folder[] = "/tmp/tarvik-stand-in-XXXXXX";
    if (mkdtemp(folder) == NULL) return 1;
    char dir[64], page[96], index[96];
    snprintf(dir, sizeof dir, "%s/r", folder);
    snprintf(page, sizeof page, "%s/subject-1.html", dir);
    snprintf(index, sizeof index, "%s/index.html", dir);
    char w0[] = "report", w2[] = "idtext", w3[] = "stata", w4[] = "set", w5[] = "2012";
    char* report_args[] = {w0, dir, w2, w3, w4, w5};
    shift = 1;
    const ST_retcode rc = call(6, report_args);
    char html[8192] = "";
    FILE* f = fopen(page, "rb");
    if (f != NULL) {
        html[fread(html, 1, sizeof html - 1, f)] = 0;
        fclose(f);
    }
    remove(page);
    remove(index);
    rmdir(dir);
    rmdir(folder);
    if (rc != 0 || strstr(html, "<h1>Lung function: S&lt;1&gt;</h1>") == NULL ||
        strstr(html, "data-measure=\"fev1\" data-z=\"-0.15") == NULL) {
        fprintf(stderr, "the report call returned %d; its page:\n%s\n", rc, html);
        return 1;
    }
    printf("module built against the stand-in host SDK: exports, results and report correct\n");
    return 0;
}
