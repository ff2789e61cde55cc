#pragma once

#include <sys/types.h>

// Sets the process umask for one scope.
class TScopedUmask {
  public:
    explicit TScopedUmask(mode_t mask);
    ~TScopedUmask();
    TScopedUmask(const TScopedUmask&) = delete;
    TScopedUmask& operator=(const TScopedUmask&) = delete;

  private:
    mode_t saved_;
};
