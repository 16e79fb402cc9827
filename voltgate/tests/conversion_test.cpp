// One conversion: its register sequence, the reading and its masking, the
// flag drains and the bounded completion wait.
#include <cstdio>

#include "voltgate_testbed.hpp"

using namespace voltgate_test;
using ::testing::ElementsAreArray;

namespace {

constexpr uint64_t kPollReads = 16777216;  // ADC_POLL_LIMIT + 1

class Conversion : public Voltgate {
protected:
    void SetUp() override
    {
        Voltgate::SetUp();
        load();
        sim_log_clear();
    }
};

struct ChannelCase {
    const char *entry;
    unsigned channel;
    const char *select;
    const char *result_reg;
};

class ConversionSequence : public Conversion,
                           public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(ConversionSequence, SelectsStartsWaitsTakesTheResultAndClears)
{
    const ChannelCase &c = GetParam();
    sim_adc_set_result(c.channel, 0xFFFFF800u | 0x2C5);

    EXPECT_EQ(read_once(c.entry, 2), (std::vector<uint8_t>{0xC5, 0x02}));

    const std::string result = std::string("R ") + c.result_reg + " 0xfffffac5";
    const std::vector<std::string> expected = {
        "mutex_lock",
        "R ADC_IRQ_STATUS 0x00000000",  // drain: nothing pending
        "R ADC_IRQ_ENABLE 0x00000001",
        "W ADC_IRQ_ENABLE 0x00000001",
        "R ADC_IRQ_STATUS 0x00000000",  // drain again
        std::string("W ADC_SELECT ") + c.select,
        "R ADC_CONTROL 0x00000002",
        "W ADC_CONTROL 0x00000002",  // bit 2 cleared
        "R ADC_CONTROL 0x00000002",
        "W ADC_CONTROL 0x0000000a",  // CONTROL_START
        "R ADC_IRQ_STATUS 0x00000001",  // done
        "R ADC_IRQ_CLEAR 0x00000000",
        "W ADC_IRQ_CLEAR 0x00000001",
        result,
        "R ADC_CONTROL 0x0000000a",
        "W ADC_CONTROL 0x00000002",
        "R ADC_IRQ_STATUS 0x00000000",
        "mutex_unlock",
    };
    std::vector<std::string> lines;
    for (const SimLogEntry &e : sim_log())
        lines.push_back(sim_render(e));
    EXPECT_THAT(lines, ElementsAreArray(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Voltgate, ConversionSequence,
    ::testing::Values(ChannelCase{"adc0", 0, "0x0000000a", "ADC_RESULT0"},
                      ChannelCase{"adc1", 1, "0x000000a0", "ADC_RESULT1"},
                      ChannelCase{"adc3", 3, "0x0000a000", "ADC_RESULT3"}),
    [](const ::testing::TestParamInfo<ChannelCase> &p) { return std::string(p.param.entry); });

struct ValueCase {
    uint32_t raw;
    uint8_t low;
    uint8_t high;
};

class Values : public Conversion, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(Values, KeepOnlyTheTenReadingBitsLowByteFirst)
{
    sim_adc_set_result(0, GetParam().raw);
    EXPECT_EQ(read_once("adc0", 2), (std::vector<uint8_t>{GetParam().low, GetParam().high}));
}

INSTANTIATE_TEST_SUITE_P(Voltgate, Values,
                         ::testing::Values(ValueCase{0x000003FF, 0xFF, 0x03},
                                           ValueCase{garbage(1023), 0xFF, 0x03},
                                           ValueCase{0xFFFFFC05, 0x05, 0x00},
                                           ValueCase{0x00000200, 0x00, 0x02},
                                           ValueCase{0xFFFFFC00, 0x00, 0x00},
                                           ValueCase{0xFFFFFFFF, 0xFF, 0x03}),
                         [](const ::testing::TestParamInfo<ValueCase> &p) {
                             char name[16];
                             std::snprintf(name, sizeof name, "Raw%08X", p.param.raw);
                             return std::string(name);
                         });

TEST_F(Conversion, APendingDoneFlagIsClearedBeforeTheSelectWord)
{
    sim_adc_raise_flag();
    sim_adc_set_result(0, garbage(0x123));

    EXPECT_EQ(read_once("adc0", 2), (std::vector<uint8_t>{0x23, 0x01}));

    std::vector<std::string> lines = register_lines();
    const std::vector<std::string> head = {
        "R ADC_IRQ_STATUS 0x00000001 x2",  // the test, then the loop's read
        "R ADC_IRQ_CLEAR 0x00000000",
        "W ADC_IRQ_CLEAR 0x00000001",
        "R ADC_IRQ_STATUS 0x00000000",
        "R ADC_IRQ_ENABLE 0x00000001",
        "W ADC_IRQ_ENABLE 0x00000001",
        "R ADC_IRQ_STATUS 0x00000000",
        "W ADC_SELECT 0x0000000a",
    };
    ASSERT_GE(lines.size(), head.size());
    EXPECT_THAT(std::vector<std::string>(lines.begin(), lines.begin() + head.size()),
                ElementsAreArray(head));
}

// The done flag still set where a drain looks: the drains of steps 1 and 3
// test a first read and then read afresh before every clear; the loop after
// the reading is taken reads once per test, with no first read of its own.
struct LingeringFlagCase {
    const char *name;
    uint64_t raise_at;    // status read on which the flag rises (0: never)
    uint64_t slow_clear;  // status reads that the next clear lags
    std::vector<std::string> expected;
};

class LingeringFlag : public Conversion,
                      public ::testing::WithParamInterface<LingeringFlagCase> {};

TEST_P(LingeringFlag, IsReadBeforeEveryClearUntilItDrops)
{
    sim_adc_raise_flag_at(GetParam().raise_at);
    sim_adc_slow_clear(GetParam().slow_clear);
    sim_adc_set_result(0, garbage(0x0C3));

    EXPECT_EQ(read_once("adc0", 2), (std::vector<uint8_t>{0xC3, 0x00}));
    EXPECT_THAT(register_lines(), ElementsAreArray(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Voltgate, LingeringFlag,
    ::testing::Values(
        LingeringFlagCase{"RaisedAgainBeforeTheSelectWord",
                          2,
                          1,
                          {
                              "R ADC_IRQ_STATUS 0x00000000",
                              "R ADC_IRQ_ENABLE 0x00000001",
                              "W ADC_IRQ_ENABLE 0x00000001",
                              "R ADC_IRQ_STATUS 0x00000001 x2",  // the test, a fresh read
                              "R ADC_IRQ_CLEAR 0x00000000",
                              "W ADC_IRQ_CLEAR 0x00000001",
                              "R ADC_IRQ_STATUS 0x00000001",  // the clear lags
                              "R ADC_IRQ_CLEAR 0x00000001",
                              "W ADC_IRQ_CLEAR 0x00000001",
                              "R ADC_IRQ_STATUS 0x00000000",
                              "W ADC_SELECT 0x0000000a",
                              "R ADC_CONTROL 0x00000002",
                              "W ADC_CONTROL 0x00000002",
                              "R ADC_CONTROL 0x00000002",
                              "W ADC_CONTROL 0x0000000a",
                              "R ADC_IRQ_STATUS 0x00000001",
                              "R ADC_IRQ_CLEAR 0x00000001",
                              "W ADC_IRQ_CLEAR 0x00000001",
                              "R ADC_RESULT0 0xa5a5a4c3",
                              "R ADC_CONTROL 0x0000000a",
                              "W ADC_CONTROL 0x00000002",
                              "R ADC_IRQ_STATUS 0x00000000",
                          }},
        LingeringFlagCase{"StillSetAfterTheReadingIsTaken",
                          0,
                          2,
                          {
                              "R ADC_IRQ_STATUS 0x00000000",
                              "R ADC_IRQ_ENABLE 0x00000001",
                              "W ADC_IRQ_ENABLE 0x00000001",
                              "R ADC_IRQ_STATUS 0x00000000",
                              "W ADC_SELECT 0x0000000a",
                              "R ADC_CONTROL 0x00000002",
                              "W ADC_CONTROL 0x00000002",
                              "R ADC_CONTROL 0x00000002",
                              "W ADC_CONTROL 0x0000000a",
                              "R ADC_IRQ_STATUS 0x00000001",
                              "R ADC_IRQ_CLEAR 0x00000000",
                              "W ADC_IRQ_CLEAR 0x00000001",  // lags two status reads
                              "R ADC_RESULT0 0xa5a5a4c3",
                              "R ADC_CONTROL 0x0000000a",
                              "W ADC_CONTROL 0x00000002",
                              "R ADC_IRQ_STATUS 0x00000001",  // one read per test
                              "R ADC_IRQ_CLEAR 0x00000001",
                              "W ADC_IRQ_CLEAR 0x00000001",
                              "R ADC_IRQ_STATUS 0x00000001",
                              "R ADC_IRQ_CLEAR 0x00000001",
                              "W ADC_IRQ_CLEAR 0x00000001",
                              "R ADC_IRQ_STATUS 0x00000000",
                          }}),
    [](const ::testing::TestParamInfo<LingeringFlagCase> &p) { return std::string(p.param.name); });

TEST_F(Conversion, ANonZeroStatusWithoutTheDoneBitStillCompletesTheWait)
{
    sim_adc_done_word(0x10);
    sim_adc_set_result(1, garbage(0x3A0));
    EXPECT_EQ(read_once("adc1", 2), (std::vector<uint8_t>{0xA0, 0x03}));
    EXPECT_EQ(sim_status_reads_since_start(), 2u);  // the wait's and the final test's
}

TEST_F(Conversion, ACompletionOnTheLastAllowedStatusReadCounts)
{
    sim_adc_complete_after(kPollReads);
    sim_adc_set_result(0, garbage(0x2AA));

    EXPECT_EQ(read_once("adc0", 2), (std::vector<uint8_t>{0xAA, 0x02}));
    EXPECT_EQ(sim_conversions_completed(), 1u);
    EXPECT_EQ(sim_reg_value(SIM_ADC_CONTROL) & 0x8, 0u);
}

TEST_F(Conversion, TimesOutAfterExactly16777216StatusReadsLeavingStartSet)
{
    sim_adc_complete_after(0);  // never answers

    EXPECT_EQ(read_once("adc0", 2), (std::vector<uint8_t>{0xFF, 0xFF}));

    EXPECT_EQ(sim_status_reads_since_start(), kPollReads);
    EXPECT_EQ(sim_reg_value(SIM_ADC_CONTROL), 0x0Au);  // enable and start
    EXPECT_EQ(sim_reg_value(SIM_ADC_SELECT), 0x0Au);
    std::vector<std::string> lines = register_lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "W ADC_CONTROL 0x0000000a");
    EXPECT_EQ(lines.back(), "R ADC_IRQ_STATUS 0x00000000 x16777216");
    for (const SimLogEntry &e : sim_log())
        EXPECT_NE(e.event, SIM_PRINTK) << "a time-out logs nothing";

    // The next conversion starts over and clears the start bit.
    sim_adc_complete_after(1);
    sim_adc_set_result(3, garbage(0x101));
    EXPECT_EQ(read_once("adc3", 2), (std::vector<uint8_t>{0x01, 0x01}));
    EXPECT_EQ(sim_reg_value(SIM_ADC_CONTROL), 0x02u);
}

TEST_F(Conversion, AChannelAboveThreeGivesNoReading)
{
    EXPECT_EQ(adc_read(4, 10), 0xFFFF);
    for (int r = SIM_ADC_RESULT0; r <= SIM_ADC_RESULT3; ++r)
        EXPECT_EQ(sim_reg_reads(static_cast<sim_reg>(r)), 0u);
    EXPECT_EQ(sim_reg_value(SIM_ADC_CONTROL), 0x02u);  // and still finishes cleanly
}

TEST_F(Conversion, RegisterAccessesPerConversion)
{
    // Counted in the model: 15 accesses plus one per status read of the
    // completion wait.
    for (uint64_t wait : {1u, 10u, 1000u}) {
        sim_adc_complete_after(wait);
        uint64_t before = sim_access_count();
        ASSERT_NE(adc_read(0, 10), 0xFFFF);
        uint64_t used = sim_access_count() - before;
        std::printf("completion after %llu status reads: %llu register accesses\n",
                    static_cast<unsigned long long>(wait), static_cast<unsigned long long>(used));
        RecordProperty("accesses_after_" + std::to_string(wait), std::to_string(used));
        EXPECT_EQ(used, 15 + wait);
    }
}

}  // namespace
