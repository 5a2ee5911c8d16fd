// init's report: the lines that say what init found and wrote, and the warnings said before them.
#pragma once

#include <string>
#include <vector>

#include "diag/diagnostic.hpp"
#include "init/options.hpp"

namespace folvane::init {

// The report's lines; its warnings are messages of their own, said before it.
std::string report(const InitOutcome& outcome);
std::vector<diag::Message> report_warnings(const InitOutcome& outcome);

}  // namespace folvane::init
