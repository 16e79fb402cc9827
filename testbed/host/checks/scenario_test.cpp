/*
 * Ties a check to the output of one scenario and hands out that output by step title. SetUp has to
 * settle scenario_ first: after a skip or a fatal assertion there, googletest does not run the
 * test body. The accessors can therefore dereference the pointer without testing it.
 */
#include "scenario_test.h"

#include <cstdio>

void ScenarioTest::SetUp()
{
    if (run_folder().empty())
        GTEST_SKIP() << "VELMORA_VM_RUN is not set: run scripts/test-vm";
    if (!scenario_requested(name_))
        GTEST_SKIP() << "scenario " << name_ << " was not run";
    scenario_ = find_scenario(name_);
    ASSERT_NE(scenario_, nullptr) << "scenario " << name_ << ": no guest printed anything for it";
    ASSERT_TRUE(scenario_->ended)
        << "scenario " << name_ << ": the guest stopped before the scenario ended; its console ends:\n"
        << console_tail(scenario_->guest_dir, 40);
}

void ScenarioTest::TearDown()
{
    // googletest calls TearDown even after SetUp skipped or failed, so scenario_ can still be null
    // here.
    if (scenario_ != nullptr && HasFailure())
        std::printf("--- guest output of scenario %s (%s) ---\n%s--- end of %s ---\n", name_.c_str(),
                    scenario_->guest_dir.c_str(), joined(scenario_->lines).c_str(), name_.c_str());
}

std::vector<std::string> ScenarioTest::step(const std::string &title) const
{
    std::vector<std::string> lines = step_lines(*scenario_, title);
    // Not fatal, since a fatal assertion needs a void function: the caller goes on with an empty
    // vector and has to check sizes before indexing.
    EXPECT_FALSE(lines.empty()) << "scenario " << name_ << ": no step \"" << title << "\"";
    return lines;
}

std::vector<std::string> ScenarioTest::kernel_log() const
{
    // The search is limited to this scenario's guest_dir, so that another guest's kernel log is
    // not taken for this one's.
    const scenario_output *log = find_scenario("dmesg", scenario_->guest_dir);
    EXPECT_NE(log, nullptr) << "the guest of " << name_ << " printed no kernel log";
    return log != nullptr ? log->lines : std::vector<std::string>{};
}
