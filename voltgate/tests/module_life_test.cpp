// Load and unload: log lines, register order, the entries and their fields.
#include "voltgate_testbed.hpp"

using namespace voltgate_test;
using ::testing::ElementsAreArray;

namespace {

class ModuleLife : public Voltgate {};

TEST_F(ModuleLife, LoadLogsFirstThenPowersClocksResetsAndEnablesBeforeTheEntries)
{
    // Bits of the clock words that belong to others stay as they were.
    sim_reg_set(SIM_CLOCK_ENABLE_B, 0x30);
    sim_reg_set(SIM_CLOCK_ENABLE_A, 0x06);
    // A done flag left from before: the load wait reads it until it drops,
    // without clearing it.
    sim_adc_stale_flag_reads(3);
    adc_resolution = 3;

    load();

    const std::vector<std::string> expected = {
        "printk voltgate: init\n",
        "W ADC_POWER_DOWN 0x00000000",
        "R CLOCK_ENABLE_B 0x00000030",
        "W CLOCK_ENABLE_B 0x00000031",
        "R CLOCK_ENABLE_A 0x00000006",
        "W CLOCK_ENABLE_A 0x00000007",
        "W ADC_CONTROL 0x00000000",
        "W ADC_SELECT 0x00000000",
        "W ADC_IRQ_ENABLE 0x00000000",
        "W ADC_IRQ_CLEAR 0x00000000",
        "R ADC_IRQ_STATUS 0x00000001 x3",  // three reads see the flag, the discarded one first
        "R ADC_IRQ_STATUS 0x00000000",
        "R ADC_IRQ_ENABLE 0x00000000",
        "W ADC_IRQ_ENABLE 0x00000001",
        "R ADC_CONTROL 0x00000000",
        "W ADC_CONTROL 0x00000002",
        "create_proc_entry adc0 0644",
        "create_proc_entry adc1 0644",
        "create_proc_entry adc3 0644",
    };
    EXPECT_THAT(register_lines(), ElementsAreArray(expected));
    EXPECT_EQ(adc_resolution, 10);
}

TEST_F(ModuleLife, LoadReadsTheStatusOnceToDiscardThenWaitsEvenWithTheFlagClear)
{
    load();

    const std::vector<std::string> lines = register_lines();
    auto zeroed = std::find(lines.begin(), lines.end(), "W ADC_IRQ_CLEAR 0x00000000");
    auto enable = std::find(lines.begin(), lines.end(), "R ADC_IRQ_ENABLE 0x00000000");
    ASSERT_TRUE(zeroed != lines.end() && enable != lines.end() && zeroed < enable);
    EXPECT_THAT(std::vector<std::string>(zeroed + 1, enable),
                ElementsAreArray({"R ADC_IRQ_STATUS 0x00000000 x2"}));
}

TEST_F(ModuleLife, UnloadLogsFirstStopsWhileEntriesExistAndPowersDownLast)
{
    load();
    sim_log_clear();
    sim_adc_busy_reads(2);

    unload();

    const std::vector<std::string> expected = {
        "printk voltgate: cleanup\n",
        "R ADC_IRQ_STATUS 0x00000010 x2",
        "R ADC_IRQ_STATUS 0x00000000",
        "W ADC_CONTROL 0x00000000",
        "W ADC_SELECT 0x00000000",
        "W ADC_IRQ_ENABLE 0x00000000",
        "W ADC_IRQ_CLEAR 0x00000000",
        "R CLOCK_ENABLE_B 0x00000001",
        "W CLOCK_ENABLE_B 0x00000000",
        "R CLOCK_ENABLE_A 0x00000001",
        "W CLOCK_ENABLE_A 0x00000000",
        "remove_proc_entry adc0",
        "remove_proc_entry adc1",
        "remove_proc_entry adc3",
        "W ADC_POWER_DOWN 0x00000001",
    };
    EXPECT_THAT(register_lines(), ElementsAreArray(expected));
    EXPECT_EQ(sim_proc_count(), 0u);
}

struct EntryCase {
    const char *name;
    int (*callback)(char *, char **, long, int, int *, void *);
};

class Entries : public Voltgate, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(Entries, AreReadOnlyRootOwnedRegularFilesOfSize37)
{
    load();
    const proc_dir_entry *e = sim_proc_find(GetParam().name);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->mode, 0x8124);  // S_IFREG | 0444
    EXPECT_EQ(e->uid, 0u);
    EXPECT_EQ(e->gid, 0u);
    EXPECT_EQ(e->size, 37);
    EXPECT_EQ(e->read_proc, GetParam().callback);
    EXPECT_EQ(e->write_proc, nullptr);
    EXPECT_EQ(e->data, nullptr);
    EXPECT_EQ(e->parent, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Voltgate, Entries,
                         ::testing::Values(EntryCase{"adc0", adc0_read},
                                           EntryCase{"adc1", adc1_read},
                                           EntryCase{"adc3", adc3_read}),
                         [](const ::testing::TestParamInfo<EntryCase> &p) {
                             return std::string(p.param.name);
                         });

TEST_F(ModuleLife, PublishesExactlyThreeEntriesAndItsModuleInformation)
{
    load();
    EXPECT_EQ(sim_proc_count(), 3u);
    EXPECT_EQ(sim_proc_find("adc2"), nullptr);
    EXPECT_STREQ(sim_modinfo_description, "ADC Driver for Velmora");
    EXPECT_STREQ(sim_modinfo_license, "GPL");
}

TEST_F(ModuleLife, AnEntryThatCannotBeCreatedIsReportedAndTheOthersStillWork)
{
    sim_proc_fail_create("adc1");
    load();  // init still returns 0

    const std::vector<std::string> expected = {
        "create_proc_entry adc0 0644",
        "create_proc_entry adc1 0644",
        "remove_proc_entry adc1",
        "printk <1>Error: Could not initialize /proc/adc1\n",
        "create_proc_entry adc3 0644",
    };
    std::vector<std::string> lines = register_lines();
    std::vector<std::string> tail(lines.end() - 5, lines.end());
    EXPECT_THAT(tail, ElementsAreArray(expected));
    EXPECT_NE(sim_proc_find("adc0"), nullptr);
    EXPECT_EQ(sim_proc_find("adc1"), nullptr);
    EXPECT_NE(sim_proc_find("adc3"), nullptr);

    sim_adc_set_result(3, garbage(0x155));
    EXPECT_EQ(read_once("adc3", 2), (std::vector<uint8_t>{0x55, 0x01}));
    long long pos = 0;
    EXPECT_EQ(read_entry("adc1", 2, &pos).ret, -2);  // no such file

    unload();  // removing the missing entry changes nothing
    EXPECT_EQ(sim_proc_count(), 0u);
    EXPECT_EQ(sim_reg_value(SIM_ADC_POWER_DOWN), 1u);
}

}  // namespace
