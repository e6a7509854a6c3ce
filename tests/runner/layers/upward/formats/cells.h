#pragma once
#include "prepare/binding.h"
