/* Stand-in C source beside stplugin.h: the table pointer and pginit. */
#include "stplugin.h"

stand_in_table* _stata_ = 0;

ST_retcode pginit(stand_in_table* p) {
    _stata_ = p;
    return 3;
}
