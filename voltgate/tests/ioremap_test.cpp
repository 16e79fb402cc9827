// The module built for kernels that do not map the converter's registers at
// the board's fixed addresses: it maps the physical blocks itself.
#include "voltgate_testbed.hpp"

using namespace voltgate_test;
using ::testing::ElementsAreArray;

namespace {

class Ioremap : public Voltgate {
protected:
    void SetUp() override
    {
        Voltgate::SetUp();
        sim_static_map(0);  // registers answer only through a mapping
    }
};

std::vector<std::string> lines_of(sim_event kind)
{
    std::vector<std::string> out;
    for (const SimLogEntry &e : sim_log())
        if (e.event == kind)
            out.push_back(sim_render(e));
    return out;
}

TEST_F(Ioremap, MapsTheThreeBlocksBeforeTheFirstRegisterAndUnmapsAfterPowerDown)
{
    load();
    std::vector<std::string> lines = register_lines();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_THAT(std::vector<std::string>(lines.begin(), lines.begin() + 5),
                ElementsAreArray({"printk voltgate: init\n", "ioremap 0x13002000 0x34",
                                  "ioremap 0x13002800 0x1c", "ioremap 0x13004000 0x148",
                                  "W ADC_POWER_DOWN 0x00000000"}));

    sim_adc_set_result(3, 0xFFFFFC05);
    EXPECT_EQ(read_once("adc3", 2), (std::vector<uint8_t>{0x05, 0x00}));
    EXPECT_EQ(sim_last_start_select(), 0xA000u);

    sim_log_clear();
    unload();
    lines = register_lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_THAT(std::vector<std::string>(lines.end() - 4, lines.end()),
                ElementsAreArray({"W ADC_POWER_DOWN 0x00000001", "iounmap 0x13004000",
                                  "iounmap 0x13002800", "iounmap 0x13002000"}));
}

class MappingFailure : public Ioremap, public ::testing::WithParamInterface<int> {};

TEST_P(MappingFailure, FailsTheLoadWithENOMEMLeavingNothingBehind)
{
    sim_ioremap_fail_at(GetParam());

    EXPECT_EQ(init_module(), -12);  // ENOMEM

    EXPECT_EQ(sim_mapping_count(), 0u);
    EXPECT_EQ(sim_proc_count(), 0u);
    EXPECT_EQ(sim_access_count(), 0u) << "no register touched";
    // Every mapping that was made is undone.
    EXPECT_EQ(lines_of(SIM_IOUNMAP).size() + 1, lines_of(SIM_IOREMAP).size());
    EXPECT_THAT(lines_of(SIM_PROC_CREATE), ::testing::IsEmpty());
}

// The ADC block, the system-configuration block, the clock-generation block.
INSTANTIATE_TEST_SUITE_P(Voltgate, MappingFailure, ::testing::Values(1, 2, 3));

TEST_F(Ioremap, EveryRegisterAccessLandsInAMappedRegister)
{
    load();
    read_once("adc0", 4096);
    read_once("adc1", 2);
    unload();
    EXPECT_THAT(lines_of(SIM_BAD_ACCESS), ::testing::IsEmpty());
    EXPECT_EQ(sim_reg_value(SIM_ADC_POWER_DOWN), 1u);
    EXPECT_EQ(sim_reg_value(SIM_CLOCK_ENABLE_A), 0u);
}

}  // namespace
