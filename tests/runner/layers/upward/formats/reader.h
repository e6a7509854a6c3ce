// A format reaching the binding through a header of its own layer.
#pragma once
#include "formats/cells.h"
