// The module built for a kernel from 3.10 on: the same three read-only
// entries made with proc_create_data, and the converter mapped by ioremap.
#include "voltgate_testbed.hpp"

using namespace voltgate_test;
using ::testing::ElementsAreArray;

namespace {

class NewerKernel : public Voltgate {
protected:
    void SetUp() override
    {
        Voltgate::SetUp();
        sim_static_map(0);  // no fixed mapping on such a kernel
    }
};

TEST_F(NewerKernel, LoadMapsTheBlocksAndCreatesThreeReadOnlyEntries)
{
    load();
    std::vector<std::string> lines = register_lines();
    // Guards the indexing and the end() - 3 below, which need that many lines.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "printk voltgate: init\n");
    EXPECT_EQ(lines[1], "ioremap 0x13002000 0x34");
    // The entries must be the last lines of the load: a reader may open one as soon as it exists,
    // so the converter has to be set up before.
    EXPECT_THAT(std::vector<std::string>(lines.end() - 3, lines.end()),
                ElementsAreArray({"proc_create_data adc0 0100444",
                                  "proc_create_data adc1 0100444",
                                  "proc_create_data adc3 0100444"}));
    for (const char *name : {"adc0", "adc1", "adc3"}) {
        const proc_dir_entry *e = sim_proc_find(name);
        ASSERT_NE(e, nullptr) << name;
        // 0x8124 is octal 0100444, a regular file that everyone may read and nobody may write.
        EXPECT_EQ(e->mode, 0x8124) << name;
        EXPECT_EQ(e->uid, 0u) << name;
        EXPECT_EQ(e->gid, 0u) << name;
        EXPECT_EQ(e->size, 37) << name;
    }
    // The count shows that no resolution entry is published.
    EXPECT_EQ(sim_proc_count(), 3u);
}

TEST_F(NewerKernel, AnEntryThatCannotBeCreatedIsReportedAndTheOthersStillWork)
{
    sim_proc_fail_create("adc1");
    load();
    std::vector<std::string> lines = register_lines();
    // The range leaves out the last line, the creation of adc3, which comes after the failure of
    // adc1 has been handled.
    EXPECT_THAT(std::vector<std::string>(lines.end() - 4, lines.end() - 1),
                ElementsAreArray({"proc_create_data adc1 0100444", "remove_proc_entry adc1",
                                  "printk \001" "1Error: Could not initialize /proc/adc1\n"}));
    EXPECT_EQ(sim_proc_find("adc1"), nullptr);
    // The bits above the 10-bit result are set on purpose: 0xFFFFFC05 masked with 0x3FF is 5, read
    // as 05 00, low byte first.
    sim_adc_set_result(0, 0xFFFFFC05);
    EXPECT_EQ(read_once("adc0", 2), (std::vector<uint8_t>{0x05, 0x00}));
}

TEST_F(NewerKernel, UnloadStopsRemovesPowersDownAndUnmaps)
{
    load();
    // Drops the lines of the load, so that those checked below come from the unload.
    sim_log_clear();
    unload();
    std::vector<std::string> lines = register_lines();
    ASSERT_GE(lines.size(), 7u);
    // Power goes off before the unmapping because that register is reached through the mapped
    // system-configuration block. The blocks are unmapped in the reverse order of adc_map.
    EXPECT_THAT(std::vector<std::string>(lines.end() - 7, lines.end()),
                ElementsAreArray({"remove_proc_entry adc0", "remove_proc_entry adc1",
                                  "remove_proc_entry adc3", "W ADC_POWER_DOWN 0x00000001",
                                  "iounmap 0x13004000", "iounmap 0x13002800",
                                  "iounmap 0x13002000"}));
}

}  // namespace
