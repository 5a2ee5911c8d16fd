// What check says of a page the css engine refuses: the engine's own words, the refusal as its
// reason, and --engine named only where the command line gave it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/program_run.hpp"

namespace folvane::program {
namespace check_refusal {

using test::Folder;
using test::run_main;

TEST(CheckRefusal, TheReasonIsTheRefusalAlone) {
    Folder f("check-refusal");
    const std::string page = f.write("form.htm", "<title>F</title><p>x\n<p><input>\n");
    const std::string reason = "FUN_1001f5f0: tag handler of tag 0x35: not ported";

    const test::Outcome text = run_main({"check", page});
    EXPECT_EQ(text.status, 2);
    EXPECT_NE(text.err.find("error[P0001]: the css engine does not port this document\n  reason: " + reason +
                            "\n  file: " + page + ":2:4\n"),
              std::string::npos)
        << text.err;
    EXPECT_EQ(text.err.find("--engine css"), std::string::npos) << text.err;

    const test::Outcome json = run_main({"check", page, "--diagnostics", "json"});
    EXPECT_NE(json.out.find(R"("code":"P0001","severity":"error","message":"the css engine does not port )"
                            R"(this document","file":")" +
                            page + R"(","line":2,"column":4)"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find(R"("fields":{"reason":")" + reason + "\""), std::string::npos) << json.out;

    // Given, --engine css says it in its words, as a conversion does.
    const test::Outcome given = run_main({"check", page, "--engine", "css"});
    EXPECT_NE(given.err.find("error[P0001]: --engine css: " + reason), std::string::npos) << given.err;
}

}  // namespace check_refusal
}  // namespace folvane::program
