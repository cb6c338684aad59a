// The panel resource as the build makes it: Sentry.uir beside the programs is the
// compiled form of the TOML source app/Sentry.uir and builds the same panel, and the
// compiler that the build runs refuses what the program's LoadPanel refuses, with its line.
#include <filesystem>
#include <span>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "panel_resource.h"
#include "process.h"
#include "scratch.h"
#include "sentry.h"
#include "sentry_panel.h"

namespace fs = std::filesystem;
using test_support::ReadFile;
using testing::StartsWith;

namespace {

class ShippedResource : public test_support::ResourceTest {
  protected:
    ShippedResource()
        : ResourceTest("sentry-resource",
                       std::span(kSentrySymbolTable, static_cast<size_t>(kSentrySymbolCount))) {}

    std::string MainPanelOf(const std::string &file) { return LoadedAsSeen(file, PANEL); }

    // Runs the build's resource compiler.
    test_support::RunResult Compile(const std::vector<std::string> &args) {
        std::vector<std::string> argv = {SENTRY_RESOURCE_COMPILER};
        argv.insert(argv.end(), args.begin(), args.end());
        return test_support::Run(argv);
    }
};

TEST_F(ShippedResource, TheFileBesideTheProgramsIsCompiledAndBuildsThePanelOfItsSource) {
    EXPECT_THAT(ReadFile(SENTRY_COMPILED_RESOURCE), StartsWith("\x89UIR\r\n\x1A\n"));
    const std::string fromSource = MainPanelOf(SENTRY_RESOURCE_SOURCE);
    EXPECT_EQ(MainPanelOf(SENTRY_COMPILED_RESOURCE), fromSource);
    // The commands are bound, and the panel is the whole of the source's.
    EXPECT_THAT(fromSource, testing::HasSubstr("control 8 label='\xB4\xDD\xB1\xE2'"));
    EXPECT_EQ(test_support::Lines(fromSource).size(), 1u + 14u);
}

TEST_F(ShippedResource, TheCompilerMakesTheFileBesideThePrograms) {
    const fs::path target = dir_ / "Sentry.uir";
    const test_support::RunResult run = Compile({SENTRY_RESOURCE_SOURCE, target.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadFile(target), ReadFile(SENTRY_COMPILED_RESOURCE));
}

struct BadSource {
    const char *name;
    const char *from;  // text of the shipped source ...
    const char *to;    // ... replaced by this
};

class CompilerRefuses : public ShippedResource, public testing::WithParamInterface<BadSource> {};

// Whatever LoadPanel refuses fails the build with LoadPanel's own line, and writes nothing.
TEST_P(CompilerRefuses, WhatLoadPanelRefusesWithItsLine) {
    Write(test_support::FileWith(SENTRY_RESOURCE_SOURCE, GetParam().from, GetParam().to));
    const std::string line = LoadRefused(PANEL, UIE_BAD_RESOURCE);
    const fs::path target = dir_ / "Sentry.compiled";
    const test_support::RunResult run = Compile({path_.string(), target.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, line + "\n");
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(target.string() + ".partial"));
}

INSTANTIATE_TEST_SUITE_P(
    Sources, CompilerRefuses,
    testing::Values(BadSource{"Syntax", "[[panel]]", "[[panel]"},
                    BadSource{"CallbackTheProgramLacks", "callback = \"cmd_Closed\"",
                              "callback = \"cmd_Quit\""},
                    BadSource{"CallbackNamesAVariable", "callback = \"cmd_Closed\"",
                              "callback = \"PWord\""},
                    BadSource{"DuplicateId", "id = 15\n", "id = 14\n"},
                    BadSource{"UnknownKey", "bold = true", "blod = true"}),
    [](const auto &param) { return std::string(param.param.name); });

TEST_F(ShippedResource, TheCompilerTakesASourceAndATarget) {
    const test_support::RunResult run = Compile({SENTRY_RESOURCE_SOURCE});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "usage: " + std::string(SENTRY_RESOURCE_COMPILER) + " SOURCE TARGET\n");
}

}  // namespace
