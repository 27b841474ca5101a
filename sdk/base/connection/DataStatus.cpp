/*
 * Classifies a data status; 3 counts as both begin and end.
 */
#include "DataStatus.h"

bool isBeginStatus(int status)
{
    return status == 0 || status == 3;
}

bool isEndStatus(int status)
{
    return status == 2 || status == 3;
}
