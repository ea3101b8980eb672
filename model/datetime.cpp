#include "model/datetime.h"
