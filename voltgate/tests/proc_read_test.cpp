// Reads of the entries as the 2.6.33 kernel serves them: every call of the
// callback is a fresh conversion, and the entry reads as a 2-byte file.
#include "voltgate_testbed.hpp"

using namespace voltgate_test;

namespace {

class ProcRead : public Voltgate {
protected:
    void SetUp() override
    {
        Voltgate::SetUp();
        load();
    }
};

TEST_F(ProcRead, ReadingToTheEndWithA4096ByteBufferGivesTwoBytesThenEndOfFile)
{
    sim_adc_set_result(0, garbage(0x1C8));
    long long pos = 0;

    ReadResult first = read_entry("adc0", 4096, &pos);
    EXPECT_EQ(first.ret, 2);
    EXPECT_EQ(first.bytes, (std::vector<uint8_t>{0xC8, 0x01}));
    EXPECT_EQ(pos, 2);
    EXPECT_EQ(sim_conversions_completed(), 2u);  // the kernel asked again from offset 2

    ReadResult second = read_entry("adc0", 4096, &pos);
    EXPECT_EQ(second.ret, 0);
    EXPECT_EQ(pos, 2);
    EXPECT_EQ(sim_conversions_completed(), 3u);
}

TEST_F(ProcRead, OneByteAtATimeGivesLowByteOfOneConversionAndHighByteOfTheNext)
{
    sim_adc_queue_result(1, garbage(0x1FF));
    sim_adc_queue_result(1, garbage(0x2AA));
    long long pos = 0;

    EXPECT_EQ(read_entry("adc1", 1, &pos).bytes, (std::vector<uint8_t>{0xFF}));
    EXPECT_EQ(read_entry("adc1", 1, &pos).bytes, (std::vector<uint8_t>{0x02}));
    ReadResult end = read_entry("adc1", 1, &pos);
    EXPECT_EQ(end.ret, 0);
    EXPECT_EQ(pos, 2);
    EXPECT_EQ(sim_conversions_completed(), 3u);
}

TEST_F(ProcRead, AWriteIsRefusedAndTouchesNothing)
{
    const uint64_t accesses = sim_access_count();
    long long pos = 0;
    const char digit = '4';

    EXPECT_EQ(sim_proc_write("adc0", &digit, 1, &pos), -5);  // EIO
    EXPECT_EQ(sim_access_count(), accesses);
    EXPECT_EQ(adc_resolution, 10);
    EXPECT_EQ(sim_proc_count(), 3u);

    sim_adc_set_result(0, garbage(0x3FF));
    EXPECT_EQ(read_once("adc0", 2), (std::vector<uint8_t>{0xFF, 0x03}));
    EXPECT_EQ(sim_last_start_select(), 0xAu);
}

struct OffsetCase {
    long long pos;
    size_t nbytes;
    std::vector<uint8_t> bytes;
    uint64_t conversions;
};

class Offsets : public ProcRead, public ::testing::WithParamInterface<OffsetCase> {};

TEST_P(Offsets, ServeTheTwoByteFileAtTheOffset)
{
    sim_adc_set_result(3, garbage(0x2C5));
    long long pos = GetParam().pos;
    ReadResult r = read_entry("adc3", GetParam().nbytes, &pos);
    EXPECT_EQ(r.bytes, GetParam().bytes);
    EXPECT_EQ(pos, GetParam().pos + static_cast<long long>(GetParam().bytes.size()));
    EXPECT_EQ(sim_conversions_completed(), GetParam().conversions);
}

INSTANTIATE_TEST_SUITE_P(Voltgate, Offsets,
                         ::testing::Values(OffsetCase{0, 2, {0xC5, 0x02}, 1},
                                           OffsetCase{0, 1, {0xC5}, 1},
                                           OffsetCase{0, 3, {0xC5, 0x02}, 2},
                                           OffsetCase{1, 1, {0x02}, 1},
                                           OffsetCase{1, 4096, {0x02}, 2},
                                           OffsetCase{2, 4096, {}, 1},
                                           OffsetCase{37, 4096, {}, 1},
                                           OffsetCase{0, 10000, {0xC5, 0x02}, 2}),
                         [](const ::testing::TestParamInfo<OffsetCase> &p) {
                             return "At" + std::to_string(p.param.pos) + "Read" +
                                    std::to_string(p.param.nbytes);
                         });

}  // namespace
