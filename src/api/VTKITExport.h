#ifndef VTKIT_EXPORT_H
#define VTKIT_EXPORT_H

// Marks what the shared library exports; everything else is hidden.
#define VTKIT_EXPORT __attribute__((visibility("default")))

#endif
