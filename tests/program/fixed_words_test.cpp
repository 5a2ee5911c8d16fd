// Texts the program prints in fixed words and forms: the effect texts of the list options, the
// addresses of the analysers, whatever this code's own names are.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "program/program_run.hpp"

namespace folvane::program {
namespace fixed_words {

using folvane::test::lines_of;
using folvane::test::Outcome;
using folvane::test::run_main;

TEST(FixedWords, TheOffsiteDepthSaysWhichFunctionItActsIn) {
    for (const std::string_view format : {"text", "json"}) {
        SCOPED_TRACE(format);
        const Outcome o = run_main({"capabilities", "ixl", "--format", std::string(format)});
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.out.find("deepest level followed outside the site; 0 makes FollowOffsite yes act as no "
                             "(conv::out::page_skipped)"),
                  std::string::npos)
            << o.out;
        EXPECT_EQ(o.out.find("document::out"), std::string::npos);
    }
}

// The css topic writes each analyser as "0x" and eight upper-case digits, in both forms.
TEST(FixedWords, AnalyserAddressesInTheirTwoForms) {
    const Outcome topic = run_main({"capabilities", "css", "--format", "json"});
    ASSERT_EQ(topic.status, 0) << topic.err;
    const std::regex address(R"re("analyser":"(0x[^"]*)")re");
    size_t addresses = 0;
    for (auto it = std::sregex_iterator(topic.out.begin(), topic.out.end(), address);
         it != std::sregex_iterator(); ++it, ++addresses) {
        EXPECT_TRUE(std::regex_match((*it)[1].str(), std::regex("0x[0-9A-F]{8}"))) << (*it)[1];
    }
    EXPECT_GT(addresses, 50U);
    EXPECT_NE(topic.out.find("\"analyser\":\"0x1007D6A0\""), std::string::npos);

    const Outcome text = run_main({"capabilities", "css"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("analyser 0x1007D6A0"), std::string::npos);
}

}  // namespace fixed_words
}  // namespace folvane::program
