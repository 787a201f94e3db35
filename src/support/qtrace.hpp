#pragma once
#include <cstdio>
#include <ctime>
inline void qtrace(const char* what) {
  timespec ts; clock_gettime(CLOCK_REALTIME, &ts);
  std::fprintf(stderr, "QTRACE %.1f %s\n", ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6, what);
  std::fflush(stderr);
}
