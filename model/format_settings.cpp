#include "model/format_settings.h"
