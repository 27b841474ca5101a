#include "nullserviceplugin.h"
