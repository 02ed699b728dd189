#pragma once
// A discovery that cannot go on because the program ran out of a system
// resource (open files, processes, threads, memory). It is a panic of the
// discovery, never a tool that failed: no output from a tool that could not
// even be started says nothing about the print system.

#include <string>

#include "core/panic.h"

namespace tamvo::printing {

class ResourceShortage : public Panic {
 public:
  using Panic::Panic;
};

/// Whether a system error number means that a resource ran out (EMFILE, ENFILE, EAGAIN, ENOMEM).
bool is_resource_shortage(int err);

}  // namespace tamvo::printing
