#include "support/MatlabDebug.h"

int MatlabDebug::status = 0;
