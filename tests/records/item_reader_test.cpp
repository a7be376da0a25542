/*
 * ReadAll puts a string behind a StringByteSource and lets ReadRememberedItems fill one
 * RememberedAnswers from it; two parameterized suites run that path. The first compares all nine
 * fields for input that parses, the second compares the error number for input that does not. The
 * tests at the end drive an ItemReader directly and call it repeatedly on one source, because they
 * check where one item leaves off and the next begins. Reading advances the source, so the order
 * of those calls is part of what they check.
 */
#include "records/item_reader.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "fakes/error_of.h"
#include "records/remembered_answers.h"

namespace updisk::records {
namespace {

using namespace std::string_literals;

// The values that differently spelled inputs must all give: quoted or not, on one line or nine,
// with stray NULs or surplus items. Cases with other values spell out their own answers.
const RememberedAnswers kExample{"C:", "A:", "\\APP", 3.3f, "NAME", "Y", 2, 1, 1};

// Starts from default answers for each input, so nothing carries over between cases. An error
// raised while reading passes through to the caller, which the failure suite relies on.
RememberedAnswers ReadAll(const std::string& bytes) {
  StringByteSource source(bytes);
  RememberedAnswers answers;
  ReadRememberedItems(source, answers);
  return answers;
}

// The bytes are a std::string because one case holds NUL bytes: its literal has the s suffix,
// which keeps the full length where a plain literal would end at the first NUL.
struct ReadCase {
  const char* name;
  std::string bytes;
  RememberedAnswers expected;
};

// GoogleTest finds this overload by argument-dependent lookup and shows the case's name in
// messages instead of dumping the structure's bytes.
void PrintTo(const ReadCase& c, std::ostream* out) {
  *out << c.name;
}

class ReadRememberedItemsTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadRememberedItemsTest, ReadsTheNineFields) {
  EXPECT_EQ(ReadAll(GetParam().bytes), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReadRememberedItemsTest,
    ::testing::Values(
        ReadCase{"Quoted", "\"C:\",\"A:\",\"\\APP\",3.3,\"NAME\",\"Y\",2,1,1\r\n", kExample},
        ReadCase{"Unquoted", "C:,A:,\\APP,3.3,NAME,Y,2,1,1", kExample},
        ReadCase{"UnquotedWithSpaces", "  C: , A:,\\APP ,  3.3  ,NAME,Y , 2 ,1 ,1 \r\n", kExample},
        ReadCase{"OneItemPerLine",
                 "\"C:\"\r\n\"A:\"\r\n\"\\APP\"\r\n3.3\r\n\"NAME\"\r\n"
                 "\"Y\"\r\n2\r\n1\r\n1\r\n",
                 kExample},
        ReadCase{"OneLineEndingInALineFeedAlone", "C:,A:,\\APP,3.3,NAME,Y,2,1,1\n", kExample},
        ReadCase{"SpacesAfterQuotesAndNumbers",
                 "\"C:\"  ,\"A:\" \"\\APP\" 3.3 ,\"NAME\"\r\n\"Y\" 2 1 1", kExample},
        ReadCase{"MoreThanNineItemsAndLines",
                 "\"C:\",\"A:\",\"\\APP\",3.3,\"NAME\",\"Y\",2,1,1,7,\"x\"\r\n\"B:\"\r\n",
                 kExample},
        ReadCase{"NulBytesAreIgnored", "\"C\0:\",\0\"A:\",\"\\APP\",3\0.3,\0NAME,\"Y\",2,\0001,1"s,
                 kExample},
        ReadCase{"CtrlZEndsTheFileAfterTheNinthItem",
                 "\"C:\",\"A:\",\"\\APP\",3.3,\"NAME\",\"Y\",2,1,1\x1a\",\"", kExample},
        ReadCase{"LineFeedsInsideUnquotedItemsAreDropped", "C:\n,A\n\r:,\\APP,3.3,NAME,Y,2,1\n,1",
                 kExample},
        ReadCase{"QuotedTextsKeepCommasSpacesAndLineEnds",
                 "\" a, b \",\"\",\"x\r\ny\",0,\"\",\"\",0,0,0",
                 {" a, b ", "", "x\r\ny", 0.0f, "", "", 0, 0, 0}},
        ReadCase{
            "EmptyItems", "\"\",\"\",\"\",,\"\",\"\",,,\r\n", {"", "", "", 0.0f, "", "", 0, 0, 0}},
        ReadCase{"EmptyLinesAreEmptyItems",
                 "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n",
                 {"", "", "", 0.0f, "", "", 0, 0, 0}},
        ReadCase{"TabsLeadUnquotedTextsOnlySpacesTrail",
                 "\t x \t,A:,\\APP,3.3,NAME,Y,2,1,1",
                 {"x \t", "A:", "\\APP", 3.3f, "NAME", "Y", 2, 1, 1}},
        ReadCase{"CountsRoundAHalfToEven",
                 "C:,A:,\\APP,3.3,NAME,Y,2.5,3.5,-32768",
                 {"C:", "A:", "\\APP", 3.3f, "NAME", "Y", 2, 4, -32768}},
        ReadCase{"NumbersWithLettersOrNothingReadAsZero",
                 "C:,A:,\\APP,abc,NAME,Y,x1,,32767",
                 {"C:", "A:", "\\APP", 0.0f, "NAME", "Y", 0, 0, 32767}},
        // The quote inside the text ends it; the later fields come from the
        // wrong places.
        ReadCase{"TextHoldingAQuote",
                 "\"C:\",\"A:\",\"\\A\"P\",3.3,\"NAME\",\"Y\",2,1,1\r\n",
                 {"C:", "A:", "\\A", 0.0f, "3.3", "NAME", 0, 2, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// Here error 62 goes with input that runs out before the ninth item is complete, and 6 with a
// count that does not fit sixteen signed bits.
struct FailureCase {
  const char* name;
  std::string bytes;
  int error;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
  *out << c.name;
}

class ReadRememberedItemsFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ReadRememberedItemsFailureTest, EndsWithTheError) {
  EXPECT_EQ(testing::ErrorOf([&] { ReadAll(GetParam().bytes); }), GetParam().error);
}

// An empty ninth item needs something after it: a trailing comma at the very end gives 62, while
// the EmptyItems case above passes because CR LF follows. The upper bound applies after rounding:
// 32767.5 is a half and goes to the even 32768, one past the largest count.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadRememberedItemsFailureTest,
    ::testing::Values(
        FailureCase{"OnlyALineEnd", "\r\n", 62}, FailureCase{"OnlyCtrlZ", "\x1a", 62},
        FailureCase{"OnlySpaces", "   ", 62},
        FailureCase{"EightItems", "\"C:\",\"A:\",\"\\APP\",3.3,\"NAME\",\"Y\",2,1", 62},
        FailureCase{"TrailingCommaLeavesTheNinthEmptyAtTheEnd",
                    "\"C:\",\"A:\",\"\\APP\",3.3,\"NAME\",\"Y\",2,1,", 62},
        FailureCase{"CtrlZBeforeTheNinthItem",
                    "\"C:\",\"A:\",\"\\APP\",3.3,\"NAME\",\"Y\",2,1\x1a,1", 62},
        // An LF alone ends no item: the first runs on to the end of the file.
        FailureCase{"OneUnquotedItemPerLineWithLineFeedsAlone",
                    "C:\nA:\n\\APP\n3.3\nNAME\nY\n2\n1\n1\n", 62},
        FailureCase{"OneQuotedItemPerLineWithLineFeedsAlone",
                    "\"C:\"\n\"A:\"\n\"\\APP\"\n3.3\n\"NAME\"\n\"Y\"\n2\n1\n1\n", 62},
        FailureCase{"UnclosedQuoteRunsToTheEnd", "\"C:,A:,\\APP,3.3,NAME,Y,2,1,1", 62},
        FailureCase{"CountBeyondSixteenBits",
                    "\"C:\",\"A:\",\"\\APP\",3.3,\"NAME\",\"Y\",40000,1,1", 6},
        FailureCase{"CountRoundingBeyondSixteenBits",
                    "\"C:\",\"A:\",\"\\APP\",3.3,\"NAME\",\"Y\",1,32767.5,1", 6}),
    [](const auto& info) { return std::string(info.param.name); });

// Reading "a" also takes the spaces and the comma behind it, and reading b takes its CR LF, so the
// next unread byte is the r of rest.
TEST(ItemReaderTest, StopsRightAfterTheItemSoTheRestStaysUnread) {
  StringByteSource source("\"a\" , b\r\nrest");
  ItemReader reader(source);
  EXPECT_EQ(reader.ReadText(), "a");
  EXPECT_EQ(reader.ReadText(), "b");
  EXPECT_EQ(source.Peek(), 'r');
}

// A space is enough to end a number. The x after it is not swallowed as a separator but begins the
// next item.
TEST(ItemReaderTest, ANumberEndsAtASpaceAndLeavesOtherBytesForTheNextItem) {
  StringByteSource source("12 x");
  ItemReader reader(source);
  EXPECT_EQ(reader.ReadNumberText(), "12");
  EXPECT_EQ(reader.ReadText(), "x");
}

// Of the 40000 bytes, the 7233 beyond the limit are dropped but still consumed up to the closing
// quote. Otherwise the second read would return leftover x bytes instead of next.
TEST(ItemReaderTest, AnOverlongTextKeepsItsFirst32767Bytes) {
  const std::string bytes = "\"" + std::string(40000, 'x') + "\",\"next\"";
  StringByteSource source(bytes);
  ItemReader reader(source);
  EXPECT_EQ(reader.ReadText(), std::string(32767, 'x'));
  EXPECT_EQ(reader.ReadText(), "next");
}

}  // namespace
}  // namespace updisk::records
