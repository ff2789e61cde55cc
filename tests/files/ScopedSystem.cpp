/*
 * Sets the umask on construction and puts the previous one back on destruction.
 */
#include "ScopedSystem.h"

#include <sys/stat.h>

TScopedUmask::TScopedUmask(mode_t mask) : saved_(::umask(mask)) {}

TScopedUmask::~TScopedUmask() {
    ::umask(saved_);
}
