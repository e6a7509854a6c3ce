/* Stand-in C source beside stplugin.h: the table pointer and pginit. */
#include "stplugin.h"

stand_in_table* _stata_ = 0;

/* Every module built against this stand-in carries this text, and
   stata/make_release.sh refuses to package a module that does: in the real
   host it would take the host's service table for this one's. */
__attribute__((used)) const char tarvik_stand_in_sdk_marker[] = "TARVIK_BUILT_AGAINST_THE_TEST_STAND_IN_SDK";

ST_retcode pginit(stand_in_table* p) {
    _stata_ = p;
    return 3;
}
