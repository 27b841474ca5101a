#ifndef NAXO_CONNECTION_DATASTATUS_H
#define NAXO_CONNECTION_DATASTATUS_H

// Data status of a block or packet: 0 begin, 1 continue, 2 end, 3 once.
bool isBeginStatus(int status);
bool isEndStatus(int status);

#endif
