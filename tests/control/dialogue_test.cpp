/*
 * Runs the operator's dialogue of nine questions against scripted answer lines and checks the
 * values it leaves, the text it shows and the code it ends with. A DialogueFixture feeds the lines
 * to AskDrive, AskCount or RunDialogue; results come back in its run state, and a refused answer
 * arrives as a ProgramEnd exception with the code already in that state. Tables of cases cover
 * single answers, then refusals across questions. The last tests feed generated answers through
 * RunDialogue, save and reload the record, and hand it to TakeRememberedAnswers, which must accept
 * it without reading a line.
 */
#include "control/dialogue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "e2e/e2e_support.h"
#include "fakes/error_of.h"
#include "fakes/fake_command_runner.h"
#include "fakes/fake_console.h"
#include "fakes/memory_drive.h"
#include "records/remembered_answers.h"
#include "runtime/program_end.h"
#include "runtime/run_time_error.h"

namespace updisk::control {
namespace {

using testing::FakeCommandRunner;
using testing::FakeConsole;

// The dialogue against a scripted console; no drive is touched.
struct DialogueFixture {
  // `lines` are the answers in the order they will be read. The drive table may stay empty as long
  // as a test does not depend on how drive letters map to folders.
  explicit DialogueFixture(std::vector<std::string> lines, system::DriveTable drives = {})
      : console(std::move(lines)), dos(std::move(drives)) {}

  // Members are built in the order declared: `files` needs `dos`, and `services` needs the four
  // members above it, so keep this order.
  FakeConsole console;
  system::DosSystem dos;
  runtime::Files files{dos};
  FakeCommandRunner commands;
  runtime::Services services{console, dos, files, commands};
  RunState state;
};

// The field a question leaves, or the code ErrorExit was taken with.
using DriveOutcome = std::variant<std::string, int>;

// Asks one drive question in a fresh fixture with a single answer line. Returns the normalised
// field, or the error code when the run was ended. `shown` is filled in only when the question
// returns normally, so a caller that expects a refusal finds it unchanged.
DriveOutcome AskOneDrive(const DriveQuestion& question, const std::string& remembered,
                         const std::string& answer, std::string* shown = nullptr) {
  DialogueFixture fixture({answer});
  std::string field = remembered;
  try {
    AskDrive(fixture.services, fixture.state, field, question);
  } catch (const runtime::ProgramEnd& end) {
    // A refused answer still ends the program with status 0; the reason shows only in the state's
    // code and in the last line of output, which has a blank after the number.
    EXPECT_EQ(end.exitStatus, 0);
    const std::string expectedEnd =
        "Error occurred: " + std::to_string(fixture.state.errorCode) + " \r\n";
    EXPECT_TRUE(fixture.console.output().ends_with(expectedEnd)) << fixture.console.output();
    return fixture.state.errorCode;
  }
  if (shown) *shown = fixture.console.output();
  // The state keeps the line as typed, not the value made from it: with "D:" remembered and Enter
  // pressed, the field is "D:" and the answer text stays empty.
  EXPECT_EQ(fixture.state.answerText, answer);
  return field;
}

struct DriveCase {
  const char* remembered;
  const char* answer;
  // Variants compare equal only when they hold the same alternative, so a refusal with code 1 can
  // never match a field that holds text.
  DriveOutcome outcome;
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it must stay in the namespace of its
// type. Without it a failing case would be shown as raw bytes.
void PrintTo(const DriveCase& c, std::ostream* out) {
  *out << '"' << c.answer << "\" remembered \"" << c.remembered << '"';
}

class SourceDriveTest : public ::testing::TestWithParam<DriveCase> {};
class DestinationDriveTest : public ::testing::TestWithParam<DriveCase> {};

TEST_P(SourceDriveTest, NormalisesOrEndsTheRun) {
  EXPECT_EQ(AskOneDrive(kSourceDriveQuestion, GetParam().remembered, GetParam().answer),
            GetParam().outcome);
}

TEST_P(DestinationDriveTest, NormalisesOrEndsTheRun) {
  EXPECT_EQ(AskOneDrive(kDestinationDriveQuestion, GetParam().remembered, GetParam().answer),
            GetParam().outcome);
}

// An empty field defaults to "C:". One character gets a colon and is upper-cased, with no check
// that it is a letter: " " becomes " :". Three characters give code 1, as "d:\" does, and two
// without a colon at the end give code 2, as "ab" does. A remembered value goes through the same
// checks once Enter accepts it.
INSTANTIATE_TEST_SUITE_P(
    Answers, SourceDriveTest,
    ::testing::Values(DriveCase{"", "", "C:"}, DriveCase{"", "a", "A:"}, DriveCase{"", "a:", "A:"},
                      DriveCase{"", "d:\\", 1}, DriveCase{"", "ab", 2}, DriveCase{"", " ", " :"},
                      DriveCase{"", "1", "1:"}, DriveCase{"", "  ", 2}, DriveCase{"D:", "", "D:"},
                      DriveCase{"d", "", "D:"},
                      // A hand-edited remembered value fails only when accepted.
                      DriveCase{"AB", "", 2}, DriveCase{"AB", "b:", "B:"},
                      DriveCase{"ABC", "", 1}));

// The destination has no default, so Enter with nothing remembered is code 4, the same code as an
// answer of three characters. Two characters without a colon at the end are code 5.
INSTANTIATE_TEST_SUITE_P(Answers, DestinationDriveTest,
                         ::testing::Values(DriveCase{"", "", 4}, DriveCase{"", "a", "A:"},
                                           DriveCase{"", "b:", "B:"}, DriveCase{"", "d:\\", 4},
                                           DriveCase{"", "ab", 5}, DriveCase{"", " ", " :"},
                                           DriveCase{"A:", "", "A:"}, DriveCase{"AB", "", 5},
                                           DriveCase{"AB", "a", "A:"}));

// The source question shows its default "C:" even though nothing is remembered, while the
// destination question shows empty brackets. The typed line follows the prompt directly in the
// output.
TEST(AskDriveTest, ShowsTheValueInTheBracketsAndReadsBehindIt) {
  std::string shown;
  AskOneDrive(kSourceDriveQuestion, "", "", &shown);
  EXPECT_EQ(shown, "Source drive [C:] .......... \r\n");
  AskOneDrive(kDestinationDriveQuestion, "", "a", &shown);
  EXPECT_EQ(shown, "Destination drive [] ..... a\r\n");
}

struct SubdirectoryCase {
  const char* remembered;
  const char* answer;
  const char* result;
};

void PrintTo(const SubdirectoryCase& c, std::ostream* out) {
  *out << '"' << c.answer << '"';
}

class SubdirectoryTest : public ::testing::TestWithParam<SubdirectoryCase> {};

TEST_P(SubdirectoryTest, PutsABackslashInFrontOnly) {
  // The subdirectory is the third question. The two drives before it must be acceptable and
  // differ, or the run would end early; the six empty lines after it let the dialogue finish.
  DialogueFixture fixture({"C:", "A:", GetParam().answer, "", "", "", "", "", ""});
  fixture.state.answers.subdirName = GetParam().remembered;
  RunDialogue(fixture.services, fixture.state);
  EXPECT_EQ(fixture.state.answers.subdirName, GetParam().result);
}

// A backslash is added only when the text does not start with one, and nothing else changes:
// "\APP\" keeps its last backslash, " app " its blanks, and "C:\APP" becomes "\C:\APP". An empty
// answer keeps the remembered value, but that value gets its backslash too, so "OLD" becomes
// "\OLD".
INSTANTIATE_TEST_SUITE_P(Answers, SubdirectoryTest,
                         ::testing::Values(SubdirectoryCase{"", "", "\\"},
                                           SubdirectoryCase{"", "app", "\\app"},
                                           SubdirectoryCase{"", "\\APP\\", "\\APP\\"},
                                           SubdirectoryCase{"", "C:\\APP", "\\C:\\APP"},
                                           SubdirectoryCase{"", " app ", "\\ app "},
                                           SubdirectoryCase{"\\OLD", "", "\\OLD"},
                                           SubdirectoryCase{"OLD", "", "\\OLD"},
                                           SubdirectoryCase{"\\OLD", "new", "\\new"}));

// The count a question leaves, or the run-time error it raised.
using CountOutcome = std::variant<int, runtime::ErrorNumber>;

struct CountCase {
  const char* answer;
  CountOutcome outcome;
};

void PrintTo(const CountCase& c, std::ostream* out) {
  *out << '"' << c.answer << '"';
}

class CountTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(CountTest, ReadsTheNumberInTheAnswer) {
  DialogueFixture fixture({GetParam().answer});
  // A start value that no case expects: Enter must give 1, not the 7 already in the field, and a
  // question that left the field alone would be noticed.
  std::int16_t field = 7;
  const int error = testing::ErrorOf(
      [&] { AskCount(fixture.services, fixture.state, "Number of sets [1] ........ ", field); });
  // Zero from ErrorOf means that nothing was raised; then the field itself is the outcome.
  const CountOutcome outcome =
      error ? CountOutcome(static_cast<runtime::ErrorNumber>(error)) : CountOutcome(field);
  EXPECT_EQ(outcome, GetParam().outcome);
  EXPECT_EQ(fixture.state.answerText, GetParam().answer);
}

// Halves round to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. Blanks inside a number are
// skipped, which makes "1 2" twelve, and reading stops at the first text that does not fit, so "3
// disks" is 3 and "abc" is 0. A single blank is an answer worth 0, unlike Enter, which gives 1.
// Values outside -32768 to 32767 raise an overflow.
INSTANTIATE_TEST_SUITE_P(
    Answers, CountTest,
    ::testing::Values(CountCase{"", 1}, CountCase{"3", 3}, CountCase{"2.5", 2}, CountCase{"3.5", 4},
                      CountCase{"-2.5", -2}, CountCase{"-1", -1}, CountCase{"0", 0},
                      CountCase{"abc", 0}, CountCase{"3 disks", 3}, CountCase{"1 2", 12},
                      CountCase{"&H10", 16}, CountCase{"32767", 32767}, CountCase{"-32768", -32768},
                      CountCase{" ", 0}, CountCase{"32768", runtime::ErrorNumber::kOverflow},
                      CountCase{"-32769", runtime::ErrorNumber::kOverflow}));

struct DeleteIndicesCase {
  const char* answer;
  const char* result;
};

void PrintTo(const DeleteIndicesCase& c, std::ostream* out) {
  *out << '"' << c.answer << '"';
}

class DeleteIndicesTest : public ::testing::TestWithParam<DeleteIndicesCase> {};

TEST_P(DeleteIndicesTest, UpperCasesTheAnswer) {
  DialogueFixture fixture({"C:", "A:", "", "", "", GetParam().answer, "", "", ""});
  // The remembered "N" must not be offered: Enter has to give "Y" all the same.
  fixture.state.answers.deleteIndices = "N";
  RunDialogue(fixture.services, fixture.state);
  EXPECT_EQ(fixture.state.answers.deleteIndices, GetParam().result);
}

// The whole answer is upper-cased and kept at full length, blanks included; it is neither cut to
// one letter nor limited to Y and N.
INSTANTIATE_TEST_SUITE_P(Answers, DeleteIndicesTest,
                         ::testing::Values(DeleteIndicesCase{"", "Y"}, DeleteIndicesCase{"y", "Y"},
                                           DeleteIndicesCase{"n", "N"},
                                           DeleteIndicesCase{"yes", "YES"},
                                           DeleteIndicesCase{" y", " Y"}));

TEST(RunDialogueTest, AsksTheNineQuestionsInOrderWithTheirExactTexts) {
  const std::vector<std::string> typed = {"", "", "", "3.3", "NAME", "", "2", "", ""};
  DialogueFixture fixture(typed);
  // The values after the first three differ from both the typed answers and the defaults, so one
  // left in place by mistake would show up in the comparison below.
  fixture.state.answers = {"C:", "A:", "\\APP", 6.2f, "OLD", "N", 9, 9, 9};
  RunDialogue(fixture.services, fixture.state);
  EXPECT_EQ(fixture.console.output(), testing::DialogueTranscript(typed));
  const RememberedAnswers expected{"C:", "A:", "\\APP", 3.3f, "NAME", "Y", 2, 1, 1};
  EXPECT_EQ(fixture.state.answers, expected);
  // All nine lines were used, one for each question; with the transcript above this rules out a
  // question asked twice or skipped.
  EXPECT_EQ(fixture.console.linesLeft(), 0u);
}

// Enter keeps just the two drives and the subdirectory. The other six fall back to fixed values
// whatever was remembered: version 0, an empty main name, "Y", and 1 for the three counts.
TEST(RunDialogueTest, ReplacesTheSixUnofferedValuesEvenWithEmptyAnswers) {
  DialogueFixture fixture({"", "", "", "", "", "", "", "", ""});
  fixture.state.answers = {"C:", "A:", "\\APP", 6.2f, "OLD", "N", 9, 9, 9};
  RunDialogue(fixture.services, fixture.state);
  const RememberedAnswers expected{"C:", "A:", "\\APP", 0.0f, "", "Y", 1, 1, 1};
  EXPECT_EQ(fixture.state.answers, expected);
}

TEST(RunDialogueTest, TheDosVersionQuestionAsksAgainAfterAnUnacceptableLine) {
  // Ten lines for nine questions: "6,2" is refused because of its comma and " 6.22 " answers the
  // repeated question, blanks and all. One line fewer would leave the last question without an
  // answer.
  DialogueFixture fixture({"C:", "A:", "", "6,2", " 6.22 ", "", "", "", "", ""});
  RunDialogue(fixture.services, fixture.state);
  EXPECT_EQ(fixture.state.answers.destDosVersion, 6.22f);
  EXPECT_NE(fixture.console.output().find("DOS Version of destination  ? 6,2\r\n\r\n"
                                          "Redo from start\r\n"
                                          "DOS Version of destination  ?  6.22 \r\n"),
            std::string::npos)
      << fixture.console.output();
}

TEST(RunDialogueTest, AnInvalidSourceDriveEndsTheRunBeforeTheNextQuestion) {
  DialogueFixture fixture({"ab", "A:"});
  EXPECT_THROW(RunDialogue(fixture.services, fixture.state), runtime::ProgramEnd);
  EXPECT_EQ(fixture.console.output(), "Source drive [C:] .......... ab\r\nError occurred: 2 \r\n");
  // "A:" is still waiting, which shows that the destination question was never reached.
  EXPECT_EQ(fixture.console.linesLeft(), 1u);
}

// Drives in memory standing for host folders: D: is C:'s folder under a
// second letter, P: the folder that holds C:'s, F: a folder inside C:'s,
// A: a folder of its own.
system::DriveTable DrivesInFolders() {
  const std::filesystem::path root = "/updisk-test-folders";
  // C: and D: name one folder but differ by a trailing slash, so the comparison of drives has to
  // see through the spelling of a path.
  return testing::MemoryDriveTable({{'C', nullptr, root / "c"},
                                    {'D', nullptr, root / "c/"},
                                    {'P', nullptr, root},
                                    {'F', nullptr, root / "c/floppy"},
                                    {'A', nullptr, root / "a"}});
}

// Answers up to the question that refuses one, or all nine; 0 for a
// dialogue that takes them all.
struct RefusalCase {
  const char* name;
  // The list must stop exactly at the refused question, or hold nine answers when the code is 0,
  // because the test counts the lines left over.
  std::vector<std::string> answers;
  int code;
  const char* rememberedSource = "";
  const char* rememberedDestination = "";
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
  *out << c.name;
}

// The nine answers with `answer` at question `number`.
std::vector<std::string> AnswersWith(std::size_t number, std::string answer) {
  std::vector<std::string> answers{"C:", "A:", "\\APP", "3.3", "NAME", "", "2", "", ""};
  // Questions count from 1 and the vector from 0. `at` throws for a number outside 1 to 9 instead
  // of writing past the end.
  answers.at(number - 1) = std::move(answer);
  return answers;
}

// The answers up to question `number`, which gets `answer`.
std::vector<std::string> AnswersUpTo(std::size_t number, std::string answer) {
  std::vector<std::string> answers = AnswersWith(number, std::move(answer));
  answers.resize(number);
  return answers;
}

// All nine answers with the main name, the disks and the starting disk.
std::vector<std::string> WithCounts(std::string name, std::string disks, std::string start) {
  std::vector<std::string> answers = AnswersWith(5, std::move(name));
  // Index 6 is question 7 and index 8 is question 9. The sets question between them keeps its
  // empty answer, which counts as one set.
  answers[6] = std::move(disks);
  answers[8] = std::move(start);
  return answers;
}

class RefusedAnswerTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedAnswerTest, EndsTheRunAtItsQuestion) {
  const RefusalCase& c = GetParam();
  DialogueFixture fixture(c.answers, DrivesInFolders());
  fixture.state.answers.sourceDrive = c.rememberedSource;
  fixture.state.answers.destDrive = c.rememberedDestination;
  // A line that no later question may take.
  fixture.console.AddLine("never read");
  // Stays 0 when the dialogue returns normally, which is how a case expects all its answers to be
  // taken.
  int code = 0;
  try {
    RunDialogue(fixture.services, fixture.state);
  } catch (const runtime::ProgramEnd& end) {
    EXPECT_EQ(end.exitStatus, 0);
    code = fixture.state.errorCode;
    EXPECT_TRUE(
        fixture.console.output().ends_with("\r\nError occurred: " + std::to_string(code) + " \r\n"))
        << fixture.console.output();
  }
  EXPECT_EQ(code, c.code);
  // The count is 1 either way: a refusal at question n used n lines and an accepted dialogue nine,
  // leaving just the extra one.
  EXPECT_EQ(fixture.console.linesLeft(), 1u) << "a question after the refused one was asked";
}

// The disks answer is the last disk number and the start answer the first, so 11 from 10 makes
// disks 10 and 11: "ABCDEFG" then needs nine characters and gets code 9, while "ABCDEF" fits in
// eight. A sign is dropped, so a start of -10 still counts two digits, and COM from -3 to -1
// reaches COM3. When the start lies above the last disk, or there are no sets, no number is added
// and neither check applies. Case names become test names, so they must be unique and purely
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Answers, RefusedAnswerTest,
    ::testing::Values(
        // The destination is the source drive.
        RefusalCase{"SameLetter", {"C:", "C:"}, 6},
        RefusalCase{"SameLetterInOtherCase", {"C:", "c"}, 6},
        RefusalCase{"RememberedSameDriveTakenWithEnter", {"", ""}, 6, "", "C:"},
        RefusalCase{"ALetterThatIsNoDrive", {"q", "Q:"}, 6},
        RefusalCase{"AnotherLetterForTheSameFolder", {"C:", "D:"}, 6},
        RefusalCase{"AFolderHoldingTheSource", {"C:", "P:"}, 6},
        RefusalCase{"AFolderInsideTheSourceIsADriveOfItsOwn", AnswersWith(2, "F:"), 0},
        RefusalCase{"ALetterNotInTheTable", AnswersWith(2, "Z:"), 0},
        RefusalCase{"TheSourceInsideTheDestination", {"F", "C"}, 6},
        // The main name holds what no file name may hold.
        RefusalCase{"WildCardStar", AnswersUpTo(5, "NAME*"), 7},
        RefusalCase{"WildCardQuestionMark", AnswersUpTo(5, "NAM?"), 7},
        RefusalCase{"ParentFolders", AnswersUpTo(5, "..\\..\\..\\NAME"), 7},
        RefusalCase{"Slash", AnswersUpTo(5, "SUB/NAME"), 7},
        RefusalCase{"Point", AnswersUpTo(5, "NAME.X"), 7},
        RefusalCase{"Blank", AnswersUpTo(5, "MY NAME"), 7},
        RefusalCase{"TrailingBlank", AnswersUpTo(5, "NAME "), 7},
        RefusalCase{"DriveColon", AnswersUpTo(5, "C:NAME"), 7},
        RefusalCase{"QuotesAndCommas", AnswersUpTo(5, "X\",\"Y\",99999,\""), 7},
        RefusalCase{"Plus", AnswersUpTo(5, "A+B"), 7}, RefusalCase{"Bar", AnswersUpTo(5, "A|B"), 7},
        RefusalCase{"ControlCharacter", AnswersUpTo(5, "NA\tME"), 7},
        RefusalCase{"CtrlZ", AnswersUpTo(5, "NAME\x1a"), 7},
        RefusalCase{"PlainName", AnswersWith(5, "NAME"), 0},
        RefusalCase{"EmptyName", AnswersWith(5, ""), 0},
        RefusalCase{"NameWithDashTildeAndCodePageLetter", AnswersWith(5, "N-~\x82"), 0},
        // A text "\update.rem" cannot keep as it is.
        RefusalCase{"QuoteAsSourceDrive", {"\""}, 8},
        RefusalCase{"RememberedQuoteAsSourceTakenWithEnter", {""}, 8, "\"", ""},
        RefusalCase{"CtrlZAsDestinationDrive", {"C:", "\x1a:"}, 8},
        RefusalCase{"QuoteInTheSubdirectory", AnswersUpTo(3, "\\A\"P"), 8},
        RefusalCase{"CtrlZInTheSubdirectory", AnswersUpTo(3, "APP\x1a"), 8},
        RefusalCase{"NulInTheSubdirectory", AnswersUpTo(3, std::string("A\0P", 3)), 8},
        RefusalCase{"QuoteInTheDeleteIndicesAnswer", AnswersUpTo(6, "Y\",\"N"), 8},
        RefusalCase{"CommasAndBlanksAreKept", AnswersWith(3, " a, b ,"), 0},
        // The main name and the disk numbers must make names of 8 characters.
        RefusalCase{"EightCharactersAndOneDigit", WithCounts("ABCDEFGH", "3", "1"), 9},
        RefusalCase{"SevenCharactersAndDisksTenToEleven", WithCounts("ABCDEFG", "11", "10"), 9},
        RefusalCase{"SevenCharactersAndDisksOneToTen", WithCounts("ABCDEFG", "10", "1"), 9},
        RefusalCase{"SevenCharactersAndNineDisks", WithCounts("ABCDEFG", "9", "1"), 0},
        RefusalCase{"SixCharactersAndDisksTenToEleven", WithCounts("ABCDEF", "11", "10"), 0},
        RefusalCase{"ANegativeStartLosesItsSignButNotItsDigits", WithCounts("ABCDEFG", "1", "-10"),
                    9},
        RefusalCase{"NoDiskMadeLeavesTheNumbersOut", WithCounts("ABCDEFGH", "1", "2"), 0},
        RefusalCase{"NineCharactersAndNoDisk", WithCounts("ABCDEFGHI", "0", "1"), 0},
        // The main name and a disk number must make no device name.
        RefusalCase{"PrinterPortWithDiskOne", WithCounts("LPT", "2", "1"), 7},
        RefusalCase{"PrinterPortInLowerCase", WithCounts("lpt", "1", "1"), 7},
        RefusalCase{"SerialPortWithDiskNine", WithCounts("Com", "9", "9"), 7},
        RefusalCase{"APortReachedByANegativeStart", WithCounts("COM", "-1", "-3"), 7},
        RefusalCase{"PortNumbersOfTwoDigitsAreNames", WithCounts("LPT", "12", "10"), 0},
        RefusalCase{"PortZeroIsAName", WithCounts("COM", "0", "0"), 0},
        RefusalCase{"ConsoleAndADigitIsAName", WithCounts("CON", "3", "1"), 0},
        RefusalCase{"NoDiskMadeMakesNoDevice", WithCounts("LPT", "1", "2"), 0},
        // No set: the disk numbers are never made, so no name is too long.
        RefusalCase{
            "LongNameAndNoSet", {"C:", "A:", "\\APP", "3.3", "NAME", "", "32767", "0", ""}, 0},
        RefusalCase{
            "LongNameAndOneSet", {"C:", "A:", "\\APP", "3.3", "NAME", "", "32767", "1", ""}, 9},
        RefusalCase{
            "PrinterPortAndNoSet", {"C:", "A:", "\\APP", "3.3", "LPT", "", "1", "0", ""}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Answer lines as an operator could type them: any bytes but the line ends,
// up to 255 of them.
class AnswerGenerator {
 public:
  // The generator's sequence is fixed by its seed, so a failing run comes up again at the same
  // iteration.
  explicit AnswerGenerator(unsigned seed) : random_(seed) {}

  // Mostly short texts, now and then one of the full length; a byte that
  // breaks a record line turns up in about every other text.
  std::string Text() {
    // One text in ten has 0 to 255 bytes; the others have 0 to 12.
    const std::size_t length = Chance(10) ? Below(256) : Below(13);
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += Byte();
    return text;
  }
  // A letter and a digit, or any text (mostly one that leaves room for a
  // disk number), as a main name.
  std::string MainName() {
    // Two times in three the name is random text, and half of those are cut to six bytes, which
    // leaves two of the eight characters for a disk number. Otherwise it is a letter with 0 to
    // 999, such as "K57".
    if (!Chance(3)) return Chance(2) ? Text() : Text().substr(0, 6);
    std::string name(1, static_cast<char>('A' + Below(26)));
    return name + std::to_string(Below(1000));
  }
  // A drive answer: one byte, mostly with its colon; Enter now and then.
  std::string Drive() {
    if (Chance(8)) return "";
    std::string answer(1, Byte());
    return Chance(4) ? answer : answer + ":";
  }
  // Any finite single-precision number, written with all its digits.
  std::string DosVersion() {
    float value;
    do {
      // The bits are drawn as exactly 32, since the generator's result type may be wider, and
      // copied with memcpy because reading them through a float pointer would be undefined. The
      // loop draws again for infinities and NaNs.
      const auto bits = static_cast<std::uint32_t>(random_());
      std::memcpy(&value, &bits, sizeof value);
    } while (!std::isfinite(value));
    char text[32];
    // Nine significant digits are enough to bring any single-precision value back exactly, and
    // even a text with sign and exponent stays well inside the 32 bytes.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
  }
  // Mostly a number of a few disks, now and then any 16-bit one (a main
  // name and a disk number of many digits make no file name).
  std::string Count() {
    // The cast comes before the subtraction because Below returns an unsigned type, where 0 -
    // 32768 would wrap to a huge number. The ranges are -32768 to 32767 here and -9 to 99 below,
    // so no answer overflows the 16-bit field.
    if (Chance(8)) return std::to_string(static_cast<int>(Below(65536)) - 32768);
    return std::to_string(static_cast<int>(Below(109)) - 9);
  }

 private:
  // `bound` must not be 0. The result lies between 0 and bound - 1, so Chance(8) is true about one
  // time in eight.
  std::size_t Below(std::size_t bound) { return random_() % bound; }
  bool Chance(std::size_t oneIn) { return Below(oneIn) == 0; }
  char Byte() {
    static constexpr char kBreaking[] = {'"', '\x1a', '\0'};
    // These three bytes are mixed in on purpose; drawn evenly, each would turn up only about once
    // in 254 bytes.
    if (Chance(30)) return kBreaking[Below(3)];
    for (;;) {
      // Line ends are drawn again rather than replaced, since an answer is a single line and
      // cannot contain them.
      const auto byte = static_cast<char>(Below(256));
      if (byte != '\n' && byte != '\r') return byte;
    }
  }

  std::mt19937 random_;
};

// A C: in memory for the saves; the dialogue compares the drive answers
// with it.
system::DriveTable MemoryDriveC() {
  return testing::MemoryDriveTable({{'C'}});
}

// No answer can make the next start fail: whatever the dialogue takes, the
// saved "\update.rem" loads back to the nine values saved (the DOS version
// as the number written, its seven significant digits).
TEST(RememberedDialogueTest, EveryAcceptedSetOfAnswersLoadsBackAsSaved) {
  AnswerGenerator generate(20261224);
  int accepted = 0;
  constexpr int kRuns = 3000;
  for (int run = 0; run < kRuns; ++run) {
    // Elements of a braced list are evaluated from left to right, so the draws happen in question
    // order and a seed gives the same answers with every compiler.
    DialogueFixture fixture({generate.Drive(), generate.Drive(), generate.Text(),
                             generate.DosVersion(), generate.MainName(), generate.Text(),
                             generate.Count(), generate.Count(), generate.Count()},
                            MemoryDriveC());
    try {
      RunDialogue(fixture.services, fixture.state);
    } catch (const runtime::ProgramEnd&) {
      continue;  // refused at a question; nothing to save
    }
    // A version asked for again would take the main name's line as its answer and shift the rest,
    // so the run would no longer test the answers it was given.
    ASSERT_EQ(fixture.console.output().find("Redo from start"), std::string::npos)
        << fixture.console.output();
    ++accepted;
    const RememberedAnswers& saved = fixture.state.answers;
    SaveRememberedAnswers(fixture.services, saved);
    RememberedAnswers loaded;
    LoadRememberedAnswers(fixture.services, loaded);
    // The record holds the version as printed text, so the reloaded float may differ in its last
    // bits; the two are compared as that text. Copying the saved value over afterwards lets the
    // whole-record comparison check the other eight exactly.
    EXPECT_EQ(records::RealNumberText(loaded.destDosVersion),
              records::RealNumberText(saved.destDosVersion));
    loaded.destDosVersion = saved.destDosVersion;
    ASSERT_EQ(loaded, saved) << "saved " << RecordLine(saved) << "\nloaded " << RecordLine(loaded);
  }
  // The property says something only when many answers pass.
  EXPECT_GT(accepted, kRuns / 5);
}

// A batch job takes the remembered answers as a run at the screen takes
// them with Enter, but keeps all nine and reads no line.
struct TakenCase {
  const char* name;
  // `taken` is compared only when the code is 0, so refusal cases leave it out.
  RememberedAnswers remembered;
  int code;                      // 0: taken
  RememberedAnswers taken = {};  // what a taken record becomes
};

void PrintTo(const TakenCase& c, std::ostream* out) {
  *out << c.name;
}

// Builds a record with the version fixed at 6.22 and the starting disk at 1, so a single disk
// always gets the number 1.
RememberedAnswers Record(std::string source, std::string destination, std::string subdir,
                         std::string mainName, std::string deleteIndices, std::int16_t disks,
                         std::int16_t sets = 1) {
  return {source, destination, subdir, 6.22f, mainName, deleteIndices, disks, sets, 1};
}

class TakeRememberedAnswersTest : public ::testing::TestWithParam<TakenCase> {};

TEST_P(TakeRememberedAnswersTest, NormalisesOrRefusesWithoutReadingALine) {
  const TakenCase& c = GetParam();
  DialogueFixture fixture({}, DrivesInFolders());  // any line read would be 62
  fixture.state.answers = c.remembered;
  int code = 0;
  try {
    TakeRememberedAnswers(fixture.services, fixture.state);
  } catch (const runtime::ProgramEnd&) {
    code = fixture.state.errorCode;
  }
  EXPECT_EQ(code, c.code) << fixture.console.output();
  // A record that is taken must leave the screen empty: no question is shown, not even with its
  // remembered answer.
  if (c.code == 0) {
    EXPECT_EQ(fixture.state.answers, c.taken);
    EXPECT_EQ(fixture.console.output(), "");
  }
}

// Unlike Enter in the dialogue, the main name, the version and the counts are kept: 20 disks and 3
// sets stay as they are. The first three values and the index answer are normalised, and the
// refusal codes are those of the dialogue. "D:" is refused beside "C:" because both stand for one
// folder. "ABCDEFGH" with disk 1 needs nine characters, but passes with 0 sets.
INSTANTIATE_TEST_SUITE_P(
    Records, TakeRememberedAnswersTest,
    ::testing::Values(
        TakenCase{"AsSaved", Record("C:", "A:", "\\APP", "NAME", "Y", 20, 3), 0,
                  Record("C:", "A:", "\\APP", "NAME", "Y", 20, 3)},
        TakenCase{"NormalisedAsWithEnter", Record("c", "a", "APP", "NAME", "y", 2), 0,
                  Record("C:", "A:", "\\APP", "NAME", "Y", 2)},
        TakenCase{"AnEmptySourceAndIndexAnswerTakeTheirDefaults", Record("", "A:", "\\", "", "", 1),
                  0, Record("C:", "A:", "\\", "", "Y", 1)},
        TakenCase{"ASourceOfTwoLettersIsCode2", Record("AB", "A:", "\\APP", "NAME", "Y", 1), 2},
        TakenCase{"NoDestinationIsCode4", Record("C:", "", "\\APP", "NAME", "Y", 1), 4},
        TakenCase{"TheSourceAsDestinationIsCode6", Record("C:", "D:", "\\APP", "NAME", "Y", 1), 6},
        TakenCase{"AWildCardInTheMainNameIsCode7", Record("C:", "A:", "\\APP", "NA*", "Y", 1), 7},
        TakenCase{"AQuoteInTheSubdirectoryIsCode8", Record("C:", "A:", "\\A\"P", "NAME", "Y", 1),
                  8},
        TakenCase{"NoRoomForTheDiskNumberIsCode9", Record("C:", "A:", "\\", "ABCDEFGH", "Y", 1), 9},
        TakenCase{"NoSetLeavesNoDiskNumberToMake", Record("C:", "A:", "\\", "ABCDEFGH", "Y", 1, 0),
                  0, Record("C:", "A:", "\\", "ABCDEFGH", "Y", 1, 0)}),
    [](const auto& info) { return std::string(info.param.name); });

// Whatever a run at the screen saves, a batch job takes as saved.
TEST(RememberedDialogueTest, EverySavedSetOfAnswersIsTakenByABatchJobUnchanged) {
  AnswerGenerator generate(20270103);
  int taken = 0;
  constexpr int kRuns = 2000;
  for (int run = 0; run < kRuns; ++run) {
    DialogueFixture fixture({generate.Drive(), generate.Drive(), generate.Text(),
                             generate.DosVersion(), generate.MainName(), generate.Text(),
                             generate.Count(), generate.Count(), generate.Count()},
                            MemoryDriveC());
    try {
      RunDialogue(fixture.services, fixture.state);
    } catch (const runtime::ProgramEnd&) {
      continue;
    }
    SaveRememberedAnswers(fixture.services, fixture.state.answers);
    // A second fixture stands for the batch job: it has no lines to read and a fresh state, so
    // nothing carries over from the dialogue but the loaded record.
    DialogueFixture batch({}, MemoryDriveC());
    LoadRememberedAnswers(fixture.services, batch.state.answers);
    // Copied first, because TakeRememberedAnswers normalises the answers in place; the copy is
    // what they must still equal afterwards.
    const RememberedAnswers loaded = batch.state.answers;
    ASSERT_NO_THROW(TakeRememberedAnswers(batch.services, batch.state)) << RecordLine(loaded);
    ASSERT_EQ(batch.state.answers, loaded) << RecordLine(loaded);
    ++taken;
  }
  // The property says something only when many answers pass.
  EXPECT_GT(taken, kRuns / 7);
}

}  // namespace
}  // namespace updisk::control
