#include "control/dialogue.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "fakes/fake_command_runner.h"
#include "fakes/fake_console.h"
#include "runtime/program_end.h"
#include "runtime/run_time_error.h"

namespace updisk::control {
namespace {

using testing::FakeCommandRunner;
using testing::FakeConsole;

// The dialogue against a scripted console; no drive is touched.
struct DialogueFixture {
  explicit DialogueFixture(std::vector<std::string> lines) : console(std::move(lines)) {}

  FakeConsole console;
  system::DosSystem dos{system::DriveTable{}};
  runtime::Files files{dos};
  FakeCommandRunner commands;
  runtime::Services services{console, dos, files, commands};
  RunState state;
};

// The field a question leaves, or the code ErrorExit was taken with.
using DriveOutcome = std::variant<std::string, int>;

DriveOutcome AskOneDrive(const DriveQuestion& question, const std::string& remembered,
                         const std::string& answer, std::string* shown = nullptr) {
  DialogueFixture fixture({answer});
  std::string field = remembered;
  try {
    AskDrive(fixture.services, fixture.state, field, question);
  } catch (const runtime::ProgramEnd& end) {
    EXPECT_EQ(end.exitStatus, 0);
    const std::string expectedEnd =
        "Error occurred: " + std::to_string(fixture.state.errorCode) + " \r\n";
    EXPECT_TRUE(fixture.console.output().ends_with(expectedEnd)) << fixture.console.output();
    return fixture.state.errorCode;
  }
  if (shown) *shown = fixture.console.output();
  EXPECT_EQ(fixture.state.answerText, answer);
  return field;
}

struct DriveCase {
  const char* remembered;
  const char* answer;
  DriveOutcome outcome;
};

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

INSTANTIATE_TEST_SUITE_P(
    Answers, SourceDriveTest,
    ::testing::Values(DriveCase{"", "", "C:"}, DriveCase{"", "a", "A:"}, DriveCase{"", "a:", "A:"},
                      DriveCase{"", "d:\\", 1}, DriveCase{"", "ab", 2}, DriveCase{"", " ", " :"},
                      DriveCase{"", "1", "1:"}, DriveCase{"", "  ", 2}, DriveCase{"D:", "", "D:"},
                      DriveCase{"d", "", "D:"},
                      // A hand-edited remembered value fails only when accepted.
                      DriveCase{"AB", "", 2}, DriveCase{"AB", "b:", "B:"},
                      DriveCase{"ABC", "", 1}));

INSTANTIATE_TEST_SUITE_P(Answers, DestinationDriveTest,
                         ::testing::Values(DriveCase{"", "", 4}, DriveCase{"", "a", "A:"},
                                           DriveCase{"", "b:", "B:"}, DriveCase{"", "d:\\", 4},
                                           DriveCase{"", "ab", 5}, DriveCase{"", " ", " :"},
                                           DriveCase{"A:", "", "A:"}, DriveCase{"AB", "", 5},
                                           DriveCase{"AB", "a", "A:"}));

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
  DialogueFixture fixture({"C:", "A:", GetParam().answer, "", "", "", "", "", ""});
  fixture.state.answers.subdirName = GetParam().remembered;
  RunDialogue(fixture.services, fixture.state);
  EXPECT_EQ(fixture.state.answers.subdirName, GetParam().result);
}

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
  std::int16_t field = 7;
  CountOutcome outcome;
  try {
    AskCount(fixture.services, fixture.state, "Number of sets [1] ........ ", field);
    outcome = field;
  } catch (const runtime::RuntimeError& error) {
    outcome = static_cast<runtime::ErrorNumber>(error.number());
  }
  EXPECT_EQ(outcome, GetParam().outcome);
  EXPECT_EQ(fixture.state.answerText, GetParam().answer);
}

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
  fixture.state.answers.deleteIndices = "N";
  RunDialogue(fixture.services, fixture.state);
  EXPECT_EQ(fixture.state.answers.deleteIndices, GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Answers, DeleteIndicesTest,
                         ::testing::Values(DeleteIndicesCase{"", "Y"}, DeleteIndicesCase{"y", "Y"},
                                           DeleteIndicesCase{"n", "N"},
                                           DeleteIndicesCase{"yes", "YES"},
                                           DeleteIndicesCase{" y", " Y"}));

TEST(RunDialogueTest, AsksTheNineQuestionsInOrderWithTheirExactTexts) {
  DialogueFixture fixture({"", "", "", "3.3", "NAME", "", "2", "", ""});
  fixture.state.answers = {"C:", "A:", "\\APP", 6.2f, "OLD", "N", 9, 9, 9};
  RunDialogue(fixture.services, fixture.state);
  EXPECT_EQ(fixture.console.output(),
            "Source drive [C:] .......... \r\n"
            "Destination drive [A:] ..... \r\n"
            "Current subdirectory name . \\APP\r\n"
            "Subdirectory name ......... \r\n"
            "DOS Version of destination  ? 3.3\r\n"
            ".ZIP file main name ....... NAME\r\n"
            "Delete indices ([Y]/N)? ... \r\n"
            "Number of disks to use [1]  2\r\n"
            "Number of sets [1] ........ \r\n"
            "Starting disk # [1] ....... \r\n");
  const RememberedAnswers expected{"C:", "A:", "\\APP", 3.3f, "NAME", "Y", 2, 1, 1};
  EXPECT_EQ(fixture.state.answers, expected);
  EXPECT_EQ(fixture.console.linesLeft(), 0u);
}

TEST(RunDialogueTest, ReplacesTheSixUnofferedValuesEvenWithEmptyAnswers) {
  DialogueFixture fixture({"", "", "", "", "", "", "", "", ""});
  fixture.state.answers = {"C:", "A:", "\\APP", 6.2f, "OLD", "N", 9, 9, 9};
  RunDialogue(fixture.services, fixture.state);
  const RememberedAnswers expected{"C:", "A:", "\\APP", 0.0f, "", "Y", 1, 1, 1};
  EXPECT_EQ(fixture.state.answers, expected);
}

TEST(RunDialogueTest, TheDosVersionQuestionAsksAgainAfterAnUnacceptableLine) {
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
  EXPECT_EQ(fixture.console.linesLeft(), 1u);
}

}  // namespace
}  // namespace updisk::control
