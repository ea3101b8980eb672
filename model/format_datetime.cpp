#include "model/format_datetime.h"
