// The fixture of every test-bed check: one scenario's guest output.
//
// A check of a scenario that the run was not asked for is skipped. One that
// was asked for but printed nothing, or did not end (the guest stopped or
// was stopped), fails, showing the end of that guest's console. Any failing
// check prints the scenario's whole guest output once, after its own
// failure messages.
#ifndef TESTBED_SCENARIO_TEST_H
#define TESTBED_SCENARIO_TEST_H

#include "guest_output.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

class ScenarioTest : public testing::Test {
protected:
    explicit ScenarioTest(const char *name) : name_(name) {}

    void SetUp() override;
    void TearDown() override;

    const scenario_output &scenario() const { return *scenario_; }
    // The lines of step `title`; a missing step fails the check.
    std::vector<std::string> step(const std::string &title) const;
    // The kernel log of the scenario's guest.
    std::vector<std::string> kernel_log() const;

private:
    std::string name_;
    const scenario_output *scenario_ = nullptr;
};

#endif
