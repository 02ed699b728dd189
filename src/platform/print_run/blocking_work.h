#pragma once
// Work of the print run handed to the blocking pool; its answers come back through core/main_loop.h.

#include <functional>

namespace tamvo::print {

/// Starts `work` on the blocking pool; false (with a report) when it cannot be started.
bool start_blocking(std::function<void()> work);

}  // namespace tamvo::print
