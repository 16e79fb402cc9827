// The report routine and the one way every call treats a null handle.
#include "rsxlib.h"

#include "handle/report.h"
#include "stderr_capture.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Compares the text that failing calls print on stderr with the expected line. The first tests
// call reportFailure directly, with handles built in memory by handleFor or with none, so no port
// has to be opened. The rest runs a table in which each row wraps one library call with a null
// handle; the test body captures its output and checks the result and the line against the row.
rsx_handle handleFor(const char *device, uint32_t options)
{
    rsx_handle handle{};
    handle.port_fd = -1;
    std::snprintf(handle.device_path, sizeof handle.device_path, "%s", device);
    handle.options = options;
    return handle;
}

TEST(ReportFailure, PrintsTheLineWithHandleOnlyWhenAsked)
{
    // Both handles carry the lock option, so the report option alone accounts for the difference
    // in output.
    rsx_handle quiet = handleFor("/dev/ttyS3", RSX_OPT_LOCKFILE);
    rsx_handle loud = handleFor("/dev/ttyS3", RSX_OPT_LOCKFILE | RSX_OPT_REPORT);
    rsx_handle before = loud;

    EXPECT_EQ(printedBy([&] { reportFailure(&quiet, RSX_ERR_TIMED_OUT, "rsxGetc"); }), "");
    EXPECT_EQ(printedBy([&] { reportFailure(&loud, RSX_ERR_TIMED_OUT, "rsxGetc"); }),
              "rsxlib: rsxGetc: port `/dev/ttyS3' error 20 \n");
    EXPECT_EQ(std::memcmp(&before, &loud, sizeof loud), 0) << "the report changed the handle";
}

// Without a handle there are no options to ask, so the line is printed regardless, and the port
// part drops out of it.
TEST(ReportFailure, AlwaysPrintsTheLineWithoutHandle)
{
    EXPECT_EQ(printedBy([] { reportFailure(nullptr, RSX_ERR_NULL, "rsxPortName"); }),
              "rsxlib: rsxPortName: error 13 \n");
}

// Every call that takes a handle, given none.
struct NullHandleCase {
    // Serves as the name expected in the report line and as the test's name, so it must be unique
    // and fit for an identifier.
    const char *operation;
    // Results are widened to long so that error codes, counts and a pointer check fit one table.
    std::function<long()> call;
    long result;
    bool prints;
};

std::ostream &operator<<(std::ostream &out, const NullHandleCase &c)
{
    return out << c.operation;
}

class NullHandle : public testing::TestWithParam<NullHandleCase> {};

TEST_P(NullHandle, ReportsCodeFiveWithItsOwnName)
{
    const NullHandleCase &c = GetParam();
    long result = 0;
    std::string printed = printedBy([&] { result = c.call(); });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(printed, c.prints ? reportLine(c.operation, RSX_ERR_HANDLE) : "");
}

// At namespace scope, so the lambdas in the table can use them without a capture.
char buffer[16];
int state;

// Calls that return an error code give 5, those that return a count, a byte or a descriptor give
// -1, and the two queries for name and last error stay silent. The CTS and DSR rows also need
// state to change from 0 to 4; otherwise they yield -99, which no row expects.
INSTANTIATE_TEST_SUITE_P(
    AllCalls, NullHandle,
    testing::Values(
        NullHandleCase{"rsxClosePort", [] { return long(rsxClosePort(nullptr)); }, 5, true},
        NullHandleCase{"rsxQueryFileHandle", [] { return long(rsxQueryFileHandle(nullptr)); }, -1, true},
        NullHandleCase{"rsxQueryDeviceName",
                       [] { return rsxQueryDeviceName(nullptr) == nullptr ? 0L : 1L; }, 0, false},
        NullHandleCase{"rsxQueryLastError", [] { return long(rsxQueryLastError(nullptr)); }, 5, false},
        NullHandleCase{"rsxSetParameters", [] { return long(rsxSetParameters(nullptr, 13, 3, 0)); }, 5, true},
        NullHandleCase{"rsxSetStopbits", [] { return long(rsxSetStopbits(nullptr, 1)); }, 5, true},
        NullHandleCase{"rsxSetTimeouts", [] { return long(rsxSetTimeouts(nullptr, 10)); }, 5, true},
        NullHandleCase{"rsxWrite", [] { return long(rsxWrite(nullptr, "x", 1)); }, -1, true},
        NullHandleCase{"rsxPutc", [] { return long(rsxPutc(nullptr, 'x')); }, -1, true},
        NullHandleCase{"rsxPuts", [] { return long(rsxPuts(nullptr, "x")); }, -1, true},
        NullHandleCase{"rsxRead", [] { return long(rsxRead(nullptr, buffer, 1)); }, -1, true},
        NullHandleCase{"rsxGetc", [] { return long(rsxGetc(nullptr)); }, -1, true},
        NullHandleCase{"rsxGets", [] { return long(rsxGets(nullptr, buffer, sizeof buffer)); }, -1, true},
        NullHandleCase{"rsxHaveData", [] { return long(rsxHaveData(nullptr)); }, -1, true},
        NullHandleCase{"rsxFlushTxQueue", [] { return long(rsxFlushTxQueue(nullptr)); }, 5, true},
        NullHandleCase{"rsxFlushRxQueue", [] { return long(rsxFlushRxQueue(nullptr)); }, 5, true},
        NullHandleCase{"rsxGetCTS",
                       [] { state = 0; int r = rsxGetCTS(nullptr, &state); return state == 4 ? long(r) : -99L; },
                       5, true},
        NullHandleCase{"rsxGetDSR",
                       [] { state = 0; int r = rsxGetDSR(nullptr, &state); return state == 4 ? long(r) : -99L; },
                       5, true},
        NullHandleCase{"rsxSetRTS", [] { return long(rsxSetRTS(nullptr, 1)); }, 5, true},
        NullHandleCase{"rsxSetDTR", [] { return long(rsxSetDTR(nullptr, 1)); }, 5, true}),
    [](const testing::TestParamInfo<NullHandleCase> &info) { return std::string(info.param.operation); });

} // namespace
