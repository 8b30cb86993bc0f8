#pragma once

// The loopback site server lives in tools/test-site so the demo catalogue can share it.
#include "test-site/test_site.h"
