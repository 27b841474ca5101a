#include "otheriidplugin.h"
