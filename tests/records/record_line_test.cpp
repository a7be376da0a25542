/*
 * RealNumberText turns a float into its shortest text of at most seven significant digits, and
 * RecordLine joins nine answers with commas, quoting the texts and leaving the numbers bare. The
 * first suite checks number texts alone; the two tests after it check whole lines.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <ostream>

#include "records/remembered_answers.h"

namespace updisk::records {
namespace {

struct RealCase {
  float value;
  const char* written;
};

void PrintTo(const RealCase& c, std::ostream* out) {
  *out << c.written;
}

class RealNumberTextTest : public ::testing::TestWithParam<RealCase> {};

TEST_P(RealNumberTextTest, WritesSevenSignificantDigits) {
  EXPECT_EQ(RealNumberText(GetParam().value), GetParam().written);
}

// Trailing zeros and the zero before the point are dropped. The exponent form begins where seven
// digits no longer suffice: 9999999 stays plain but 10000000 becomes 1E+07, and .0000001 fits
// seven decimals while 0.00000015 would need eight and becomes 1.5E-07. Negative zero loses its
// sign.
INSTANTIATE_TEST_SUITE_P(
    Values, RealNumberTextTest,
    ::testing::Values(RealCase{3.3f, "3.3"}, RealCase{6.2f, "6.2"}, RealCase{5.0f, "5"},
                      RealCase{3.31f, "3.31"}, RealCase{0.0f, "0"}, RealCase{-0.0f, "0"},
                      RealCase{0.5f, ".5"}, RealCase{0.05f, ".05"}, RealCase{100.0f, "100"},
                      RealCase{-3.3f, "-3.3"}, RealCase{9999999.0f, "9999999"},
                      RealCase{12345678.0f, "1.234568E+07"}, RealCase{10000000.0f, "1E+07"},
                      RealCase{0.0000001f, ".0000001"}, RealCase{0.00000015f, "1.5E-07"},
                      // The eighth digit decides on the exact value: printf's
                      // round-half-even would give 2345678.
                      RealCase{2345678.5f, "2345679"},
                      // The carry runs through the nines.
                      RealCase{1.9999999f, "2"}, RealCase{0.99999994f, ".9999999"},
                      RealCase{99999992.0f, "9.999999E+07"}, RealCase{0.1f, ".1"},
                      RealCase{6.22f, "6.22"}, RealCase{-0.5f, "-.5"},
                      RealCase{FLT_MAX, "3.402823E+38"}, RealCase{FLT_TRUE_MIN, "1.401298E-45"}));

TEST(RecordLineTest, ExampleAnswersGiveTheLineOfTheExample) {
  const RememberedAnswers answers{"C:", "A:", "\\APP", 3.3f, "NAME", "Y", 2, 1, 1};
  EXPECT_EQ(RecordLine(answers), R"("C:","A:","\APP",3.3,"NAME","Y",2,1,1)");
}

// The quote inside x"y is neither doubled nor escaped, and the comma in the second text is
// protected by the surrounding quotes alone. The two sixteen-bit limits are written in full.
TEST(RecordLineTest, TextsAreQuotedUnchangedAndIntegersPlain) {
  const RememberedAnswers answers{"", " a,b ", "x\"y", 0.0f, "", "YES", -32768, 32767, 0};
  EXPECT_EQ(RecordLine(answers), R"(""," a,b ","x"y",0,"","YES",-32768,32767,0)");
}

}  // namespace
}  // namespace updisk::records
