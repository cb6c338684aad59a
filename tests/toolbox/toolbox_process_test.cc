// What only a process of its own shows: the registry's clean-up at exit, the first chaining
// of a process when memory runs out or the shared state cannot be created, and an exit
// after the run time has been detached. Each case starts toolbox_helper.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helper_process.h"

namespace {

using Lines = std::vector<std::string>;
using helper_process::RunHelper;

TEST(ToolboxProcessTest, ExitDiscardsEveryRegisteredPanelInRegistryOrder)
{
    helper_process::Run run = RunHelper("exit-with-three-panels");

    EXPECT_EQ(run.exitStatus, 0);
    // Panel 2 carries links first, then 3, then 1; the switch is off while they go and
    // restored after. Panel 4 carries no link and is left to the run time's own teardown.
    EXPECT_EQ(run.lines, (Lines{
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

TEST(ToolboxProcessTest, FirstChainingFailsCleanlyAtEachAllocation)
{
    helper_process::Run run = RunHelper("sweep-first-chaining");

    EXPECT_EQ(run.exitStatus, 0);
    // The link, the copy of its name, the registry list and its first row.
    EXPECT_EQ(run.lines, (Lines{
                             "allocation 1 failed: result -12, blocks 0, rows 0, control unchanged",
                             "allocation 2 failed: result -12, blocks 0, rows 0, control unchanged",
                             "allocation 3 failed: result -12, blocks 0, rows 0, control unchanged",
                             "allocation 4 failed: result -12, blocks 0, rows 0, control unchanged",
                             "chained: result 0, blocks 4, rows 1",
                             "discard p1.c1.Sweep break=0",
                             "discard p1.c1.own break=0",
                         }));
}

TEST(ToolboxProcessTest, SharedStateThatCannotBeCreatedIsTriedAgainLater)
{
    helper_process::Run run = RunHelper("refuse-shared-state");

    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.lines,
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

TEST(ToolboxProcessTest, ExitCleanUpsDoNothingOnceTheRunTimeIsDetached)
{
    helper_process::Run run = RunHelper("exit-detached");

    EXPECT_EQ(run.exitStatus, 0);
    // Nothing was discarded or freed by the toolbox: the link reaches its discard only
    // through the run time's own teardown afterwards.
    EXPECT_EQ(run.lines, (Lines{
                             "chained: result 0",
                             "after clean-ups: blocks 4, rows 1, break=1",
                             "discard p1.c1.Kept break=1",
                             "discard p1.c1.own break=1",
                         }));
}

}  // namespace
