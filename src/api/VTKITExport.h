#ifndef VTKIT_EXPORT_H
#define VTKIT_EXPORT_H

/// @file
/// @brief The export marker of the shared library.

/// @brief Marks a class or function that the shared library exports; everything else is hidden.
#define VTKIT_EXPORT __attribute__((visibility("default")))

#endif
