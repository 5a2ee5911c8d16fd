// The program as the tests of whole runs take it in their own process: `program::main` on the
// arguments with its streams captured, and what a written document holds as `info` prints it.
#pragma once

#include <string>
#include <vector>

#include "base/console.hpp"
#include "cli/program_outcome.hpp"
#include "program/main.hpp"

namespace folvane::test {

inline Outcome run_program(const std::vector<std::string>& args) {
    base::CapturedConsole console;
    const int status = program::main(args, console);
    return {status, console.out, console.err};
}

// The text of a written document, as `info` prints it after its "---" line.
inline std::string document_text(const std::string& pdb) {
    const Outcome info = run_program({"info", pdb});
    const size_t body = info.out.find("\n---\n");
    return body == std::string::npos ? std::string() : info.out.substr(body + 5);
}

}  // namespace folvane::test
