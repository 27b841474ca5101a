#include "iservice.h"
