/* Shared by the tree references: a deep tree holds a directory descriptor
   or two per level, more than the usual soft limit allows. */
#ifndef BENCH_LIMIT_DESCRIPTOR_LIMIT_H
#define BENCH_LIMIT_DESCRIPTOR_LIMIT_H

#include <sys/resource.h>

static void raise_descriptor_limit(void) {
  struct rlimit r;
  if (getrlimit(RLIMIT_NOFILE, &r) == 0) {
    r.rlim_cur = r.rlim_max;
    setrlimit(RLIMIT_NOFILE, &r);
  }
}

#endif
