// What only a process of its own shows: the registry's clean-up at exit, the first chaining
// of a process when memory runs out or the shared state cannot be created, and an exit
// after the run time has been detached. Each case starts toolbox_helper.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helper_process.h"

namespace {

using Lines = std::vector<std::string>;

// Runs toolbox_helper in mode and expects it to exit with 0 after printing lines.
void ExpectHelperPrints(const std::string &mode, const Lines &lines) {
    const helper_process::Run run = helper_process::RunHelper(mode);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.lines, lines);
}

TEST(ToolboxProcessTest, ExitDiscardsEveryRegisteredPanelInRegistryOrder) {
    // Panel 2 carries links first, then 3, then 1; the switch is off while they go and
    // restored after. Panel 4 carries no link and is left to the run time's own teardown.
    ExpectHelperPrints("exit-with-three-panels", (Lines{
                                                     "chained with 0 failures",
                                                     "discard p2.c1.B break=0",
                                                     "discard p2.c1.A break=0",
                                                     "discard p2.c1.own break=0",
                                                     "discard p2.c2.A break=0",
                                                     "discard p2.c2.own break=0",
                                                     "discard p3.c1.A break=0",
                                                     "discard p3.c1.own break=0",
                                                     "discard p1.c1.A break=0",
                                                     "discard p1.c1.own break=0",
                                                     "after clean-ups: blocks 0, rows 0, break=1",
                                                     "discard p4.c1.own break=1",
                                                 }));
}

TEST(ToolboxProcessTest, FirstChainingFailsCleanlyAtEachAllocation) {
    // The link, the copy of its name, the registry list and its first row.
    ExpectHelperPrints("sweep-first-chaining",
                       (Lines{
                           "allocation 1 failed: result -12, blocks 0, rows 0, control unchanged",
                           "allocation 2 failed: result -12, blocks 0, rows 0, control unchanged",
                           "allocation 3 failed: result -12, blocks 0, rows 0, control unchanged",
                           "allocation 4 failed: result -12, blocks 0, rows 0, control unchanged",
                           "chained: result 0, blocks 4, rows 1",
                           "discard p1.c1.Sweep break=0",
                           "discard p1.c1.own break=0",
                       }));
}

TEST(ToolboxProcessTest, SharedStateThatCannotBeCreatedIsTriedAgainLater) {
    ExpectHelperPrints(
        "refuse-shared-state",
        (Lines{
            "null name: result -65, lock creations 0",
            "lock refused: result -14, blocks 0, rows 0, control unchanged",
            "variable refused: result -16, blocks 0, rows 0, control unchanged",
            "chained: result 0, lock creations 2, variable creations 2, exit clean-ups 3, "
            "rows 1",
            "discard p1.c1.Late break=0",
            "discard p1.c1.own break=0",
        }));
}

TEST(ToolboxProcessTest, ExitCleanUpsDoNothingOnceTheRunTimeIsDetached) {
    // Nothing was discarded or freed by the toolbox: the link reaches its discard only
    // through the run time's own teardown afterwards.
    ExpectHelperPrints("exit-detached", (Lines{
                                            "chained: result 0",
                                            "after clean-ups: blocks 4, rows 1, break=1",
                                            "discard p1.c1.Kept break=1",
                                            "discard p1.c1.own break=1",
                                        }));
}

}  // namespace
