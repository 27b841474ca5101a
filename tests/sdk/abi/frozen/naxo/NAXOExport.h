#ifndef NAXO_EXPORT_H
#define NAXO_EXPORT_H

// What libnaxo.so exports; every other symbol of the library is hidden.
#define NAXO_EXPORT __attribute__((visibility("default")))

#endif
