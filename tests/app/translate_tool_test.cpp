/*
 * Runs the translation tool on one scene with a text table in a temporary folder and a Service
 * object that records the requests it receives. Each test writes the table, runs the tool, and
 * then checks its output, and where it matters the recorded requests and the table's contents. The
 * cases are a successful fill, a failed request, a dry run and refused arguments.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "program_run.h"
#include "support/temp_dir.h"
#include "support/translation_stand_in.h"

namespace {

// Build index given to --scene; the texts expected below belong to this scene.
constexpr int kGarage = 1;

struct TranslateTool : testing::Test {
    TempDir home;
    // Built from home, so it must be declared after it.
    std::string table = home.File("texts.inc");

    // The table is a C++ raw string literal with one row per text: the source, a tab, the Russian.
    // Each row passed in must end with a newline, so that the closing delimiter starts its own
    // line.
    void WriteTable(const std::string& rows) {
        std::ofstream(table) << "// texts\nR\"texts(\n" << rows << ")texts\"\n";
    }
    std::string ReadTable() const {
        std::ifstream in(table);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Adds --table to each run, so the tool works on this test's file.
    Outcome Run(std::vector<std::string> args) {
        args.insert(args.end(), {"--table", table});
        return RunProgram(DRIVETOWN_TRANSLATE_BINARY, args, home);
    }
};

TEST_F(TranslateTool, FillsTheTextTableAndTheSceneShowsTheRussianTexts) {
    translation_stand_in::Service service;
    WriteTable("Reward\tНаграда\n");
    // The added slash checks that a base address ending in one still gives a request path with a
    // single slash, as tested below.
    const Outcome run = Run({"--scene", std::to_string(kGarage), "--service", service.Url() + "/"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("Fetch: DONE\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("[------------------------------] 0/1 batches\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("[##############################] 1/1 batches\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Set aside for manual translation: 0\n"), std::string::npos) << run.out;

    // The whole scene fits one batch, so there is one request. The size is asserted first because
    // the next check reads element 0.
    ASSERT_EQ(service.received().size(), 1u);
    EXPECT_TRUE(service.received()[0].head.starts_with("GET /translate_a/single?client=gtx&sl=auto&tl=ru&dt=t&q="))
        << service.received()[0].head;
    // The leading newline in each search ties the match to the start of a row, so "Garage" cannot
    // match in the middle of another text. Reward was in the table beforehand and must survive the
    // rewrite.
    const std::string written = ReadTable();
    EXPECT_NE(written.find("\nGarage\tГараж\n"), std::string::npos) << written;
    EXPECT_NE(written.find("\nChoose your car\tВыберите машину\n"), std::string::npos) << written;
    EXPECT_NE(written.find("\nReward\tНаграда\n"), std::string::npos) << written;

    // A second run with no service given: the Russian texts it shows must come from the table
    // filled above.
    const Outcome shown = Run({"--scene", std::to_string(kGarage), "--show", "RU"});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_NE(shown.out.find("Garage UI/Title: Гараж\n"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("Garage UI/Hint: Выберите машину\n"), std::string::npos) << shown.out;
}

// The service answers with status 503. One recorded request shows that the tool does not try
// again, and the table must stay the same byte for byte.
TEST_F(TranslateTool, AFailedBatchIsReportedAndLeavesTheTableAsItWas) {
    translation_stand_in::Service service(503);
    WriteTable("Reward\tНаграда\n");
    const std::string before = ReadTable();
    const Outcome run = Run({"--scene", std::to_string(kGarage), "--service", service.Url()});
    EXPECT_EQ(run.exitCode, 69);
    EXPECT_NE(run.err.find("ERROR:503 Service Unavailable\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("1 of 1 requests failed"), std::string::npos) << run.err;
    EXPECT_EQ(service.received().size(), 1u);
    EXPECT_EQ(ReadTable(), before);
}

TEST_F(TranslateTool, DryRunShowsTheRequestsAndSendsNothing) {
    translation_stand_in::Service service;
    WriteTable("Garage\tГараж\nGarage view\tВид гаража\nNext\tДалее\nPrevious\tНазад\n");
    const std::string before = ReadTable();
    const Outcome run = Run({"--scene", std::to_string(kGarage), "--service", service.Url(), "--dry-run"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The title and the buttons are in the table already, and the shop's own caption is marked
    // to be left alone: only the hint goes.
    EXPECT_NE(run.out.find("Would send 1 texts in 1 requests:\nGET " + service.Url() +
                           "/translate_a/single?client=gtx&sl=auto&tl=ru&dt=t&q=Choose+your+car\n"),
              std::string::npos)
        << run.out;
    // The service was running and its address was given, so an empty record shows that the dry run
    // only printed the request.
    EXPECT_TRUE(service.received().empty());
    EXPECT_EQ(ReadTable(), before);
}

// Refused arguments exit with 64, unlike the 69 of a failed request. The unknown scene is tried as
// a dry run, so that case needs no service.
TEST_F(TranslateTool, RefusesAPlainHttpServiceElsewhereAndAnUnknownScene) {
    WriteTable("");
    const Outcome plain = Run({"--scene", "1", "--service", "http://translate.example"});
    EXPECT_EQ(plain.exitCode, 64);
    EXPECT_NE(plain.err.find("must be an https address"), std::string::npos) << plain.err;
    const Outcome unknown = Run({"--scene", "42", "--dry-run"});
    EXPECT_EQ(unknown.exitCode, 64);
    EXPECT_NE(unknown.err.find("no scene with build index 42"), std::string::npos) << unknown.err;
}

}  // namespace
