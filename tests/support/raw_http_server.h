// The raw HTTP server of the hostile directory site, for the fetch tests and benchmarks.
#pragma once

#include "demo-site/rawserver.h"

namespace torvane::testing {
using demo::RawHttpServer;
}  // namespace torvane::testing
