// Exclusive conversions, reads that arrive during unload, and the guarded
// resolution write.
#include <chrono>
#include <cstring>
#include <thread>

#include "voltgate_testbed.hpp"

using namespace voltgate_test;
using ::testing::ElementsAreArray;

namespace {

class Mends : public Voltgate {
protected:
    void SetUp() override
    {
        Voltgate::SetUp();
        load();
        sim_log_clear();
    }
};

TEST_F(Mends, ASecondReaderWaitsUntilTheFirstConversionIsComplete)
{
    sim_adc_set_result(0, garbage(0x111));
    sim_adc_set_result(1, garbage(0x222));
    sim_adc_hold(1);  // the first reader stops inside its completion wait

    std::vector<uint8_t> first, second;
    std::thread a([&] { first = read_once("adc0", 2); });
    sim_adc_wait_held();
    uint64_t accesses = sim_access_count();

    std::thread b([&] { second = read_once("adc1", 2); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(sim_access_count(), accesses) << "the second reader touched a register";

    sim_adc_hold(0);
    a.join();
    b.join();
    EXPECT_EQ(first, (std::vector<uint8_t>{0x11, 0x01}));
    EXPECT_EQ(second, (std::vector<uint8_t>{0x22, 0x02}));

    // The sequences follow each other whole: channel 0's result is taken
    // before channel 1's select word.
    std::vector<std::string> lines = register_lines();
    auto at = [&](const std::string &line) {
        return std::find(lines.begin(), lines.end(), line) - lines.begin();
    };
    EXPECT_LT(at("R ADC_RESULT0 0xa5a5a511"), at("W ADC_SELECT 0x000000a0"));
}

void read_adc0_during_removal(const char *name, void *out)
{
    if (std::strcmp(name, "adc0") != 0)
        return;
    auto *seen = static_cast<std::pair<std::vector<uint8_t>, uint64_t> *>(out);
    uint64_t before = sim_access_count();
    seen->first = read_once("adc0", 2);
    seen->second = sim_access_count() - before;
}

TEST_F(Mends, AReadAfterUnloadStoppedTheConverterGetsFFFFWithoutARegister)
{
    std::pair<std::vector<uint8_t>, uint64_t> seen;
    sim_proc_on_remove(read_adc0_during_removal, &seen);

    unload();

    EXPECT_EQ(seen.first, (std::vector<uint8_t>{0xFF, 0xFF}));
    EXPECT_EQ(seen.second, 0u);
    // The exit order stays: stop, remove the entries, power down.
    std::vector<std::string> lines = register_lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_THAT(std::vector<std::string>(lines.end() - 4, lines.end()),
                ElementsAreArray({"remove_proc_entry adc0", "remove_proc_entry adc1",
                                  "remove_proc_entry adc3", "W ADC_POWER_DOWN 0x00000001"}));
}

struct WriteCase {
    const char *name;
    std::vector<uint8_t> bytes;
    long result;
    int resolution;
    unsigned long taken;
};

class ResolutionWrite : public Mends, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(ResolutionWrite, TakesARawByteThatFitsTheSelectField)
{
    const WriteCase &c = GetParam();
    const char *buf = reinterpret_cast<const char *>(c.bytes.data());
    EXPECT_EQ(adc_resolution_write(nullptr, buf, c.bytes.size(), nullptr), c.result);
    EXPECT_EQ(adc_resolution, c.resolution);
    EXPECT_EQ(procfs_buffer_size, c.taken);

    // The next conversion uses the value then in force.
    read_once("adc1", 2);
    EXPECT_EQ(sim_last_start_select(), static_cast<uint32_t>(c.resolution) << 4);
    adc_resolution = 10;
}

INSTANTIATE_TEST_SUITE_P(
    Voltgate, ResolutionWrite,
    ::testing::Values(WriteCase{"Twelve", {12}, 1, 12, 1},
                      WriteCase{"FifteenTwoBytes", {15, 0x99}, 2, 15, 2},
                      WriteCase{"TakesAtMostTwo", {8, 1, 2}, 2, 8, 2},
                      WriteCase{"Zero", {0}, 1, 0, 1},
                      WriteCase{"SixteenRefused", {16}, -22, 10, 1},
                      WriteCase{"CharacterEightIs56Refused", {'8'}, -22, 10, 1},
                      WriteCase{"FFRefused", {0xFF, 0x00}, -22, 10, 2},
                      WriteCase{"EmptyWriteTakesNothing", {}, 0, 10, 0}),
    [](const ::testing::TestParamInfo<WriteCase> &p) { return std::string(p.param.name); });

TEST_F(Mends, AResolutionWriteFromABadUserBufferFailsWithEFAULT)
{
    const char bad[2] = {5, 0};
    sim_user_fault(bad);
    EXPECT_EQ(adc_resolution_write(nullptr, bad, 2, nullptr), -14);
    EXPECT_EQ(adc_resolution, 10);
}

TEST_F(Mends, TheResolutionReadGivesOneRawByte)
{
    char page[4] = {0x5e, 0x5e, 0x5e, 0x5e};
    EXPECT_EQ(adc_resolution_read(page, nullptr, 0, 4, nullptr, nullptr), 1);
    EXPECT_EQ(page[0], 10);
    EXPECT_EQ(page[1], 0x5e);
}

}  // namespace
