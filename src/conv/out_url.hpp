// Moved to the link module, which the crawl and the engine share.
#pragma once

#include "link/source_url.hpp"
