#include "diag/msg.h"
#include "mp/launch.h"
#include "firmware/slave.h"
