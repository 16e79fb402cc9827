// rsxlib on QEMU's FTDI adapter pulled out while in use (QEMU's monitor:
// device_del) and a new one plugged in (device_add): while the program
// waits in rsxRead, while it waits in rsxWaitPorts, and between two calls.
// Every call tells that the device is gone, none waits for its time-out,
// the close removes the lock file, and the new adapter is listed, opens
// and carries bytes.
#include "scenario_test.h"

#include <cstdlib>

namespace {

class UsbUnplug : public ScenarioTest {
protected:
    UsbUnplug() : ScenarioTest("usb-unplug") {}

    // The lines of one round: from "round: NAME" to the next round.
    std::vector<std::string> round(const std::string &name) const
    {
        std::vector<std::string> lines = step("unplug /dev/ttyUSB0"), taken;
        bool inside = false;
        for (const std::string &line : lines) {
            if (line.rfind("round: ", 0) == 0)
                inside = line == "round: " + name;
            else if (inside)
                taken.push_back(line);
        }
        return taken;
    }
    // The line "after: call=NAME ..." of a round.
    static std::string call_line(const std::vector<std::string> &lines, const std::string &name)
    {
        for (const std::string &line : lines_starting(lines, "after: ")) {
            if (field(line, "call") == name)
                return line;
        }
        return "";
    }
};

constexpr const char *REPORT_22 = "rsxlib: rsxRead: port `/dev/ttyUSB0' error 22 ";
constexpr const char *LOCK_ABSENT = "lock: /var/lock/LCK..ttyUSB0 absent";

// Seconds from a "seconds=S" field.
double seconds(const std::string &line)
{
    return std::atof(field(line, "seconds").c_str());
}

// The one line "blocked: call=CALL ..." of a round, which must have ended
// when the adapter went, 0.5 s in, long before the call's time-out (10 s
// for the read, 20 s for the wait).
std::string blocked_line(const std::vector<std::string> &lines, const std::string &call)
{
    std::vector<std::string> blocked = lines_starting(lines, "blocked: ");
    EXPECT_EQ(blocked.size(), 1u);
    if (blocked.empty())
        return "";
    EXPECT_EQ(field(blocked[0], "call"), call) << blocked[0];
    EXPECT_GE(seconds(blocked[0]), 0.4) << blocked[0];
    EXPECT_LT(seconds(blocked[0]), 5.0) << blocked[0];
    return blocked[0];
}

TEST_F(UsbUnplug, ReadWaitingWhenTheAdapterGoesSaysGone)
{
    std::vector<std::string> lines = round("read");
    const std::string blocked = blocked_line(lines, "rsxRead");
    EXPECT_EQ(field(blocked, "result"), "-1") << blocked;
    EXPECT_EQ(field(blocked, "last_error"), "22") << blocked;
    // The next read says the same, at once.
    const std::string again = call_line(lines, "rsxRead");
    EXPECT_EQ(field(again, "result"), "-1") << again;
    EXPECT_EQ(field(again, "last_error"), "22") << again;
    EXPECT_LT(seconds(again), 1.0) << again;
    EXPECT_EQ(lines_starting(lines, "rsxlib: "), (std::vector<std::string>{REPORT_22, REPORT_22}));
}

TEST_F(UsbUnplug, WaitEndsWithThePortReadyAndTheReadSaysGone)
{
    std::vector<std::string> lines = round("wait");
    const std::string blocked = blocked_line(lines, "rsxWaitPorts");
    EXPECT_EQ(field(blocked, "result"), "1") << blocked;
    EXPECT_EQ(field(blocked, "ready"), "1") << blocked;
    EXPECT_EQ(field(blocked, "last_error"), "0") << blocked;
    const std::string read = call_line(lines, "rsxRead");
    EXPECT_EQ(field(read, "result"), "-1") << read;
    EXPECT_EQ(field(read, "last_error"), "22") << read;
    EXPECT_EQ(lines_starting(lines, "rsxlib: "), std::vector<std::string>{REPORT_22});
}

struct CallCase {
    const char *call;
    const char *result;
    const char *last_error;
    const char *state; // the reading modem-line calls' state, else null
};

TEST_F(UsbUnplug, EveryCallBetweenTellsAsDocumented)
{
    std::vector<std::string> lines = round("between");
    EXPECT_EQ(lines_starting(lines, "gone: "), std::vector<std::string>{"gone: 1"});
    const CallCase cases[] = {
        {"rsxRead", "-1", "22", nullptr},         {"rsxGetc", "-1", "22", nullptr},
        {"rsxGets", "-1", "22", nullptr},         {"rsxWrite", "-1", "16", nullptr},
        {"rsxPuts", "-1", "16", nullptr},         {"rsxPutc", "16", "16", nullptr},
        {"rsxSetParameters", "21", "21", nullptr}, {"rsxSetStopbits", "21", "21", nullptr},
        {"rsxSetTimeouts", "21", "21", nullptr},  {"rsxSetRTS", "21", "21", nullptr},
        {"rsxSetDTR", "21", "21", nullptr},       {"rsxGetCTS", "21", "21", "4"},
        {"rsxGetDSR", "21", "21", "4"},           {"rsxHaveData", "0", "0", nullptr},
        {"rsxFlushRxQueue", "0", "0", nullptr},   {"rsxFlushTxQueue", "0", "0", nullptr},
        {"rsxGetSpeed", "-1", "21", nullptr},     {"rsxSetSpeed", "2", "2", nullptr},
        {"rsxSetFlowControl", "21", "21", nullptr}, {"rsxSendBreak", "21", "21", nullptr},
        {"rsxPendingOutput", "-1", "21", nullptr},
    };
    std::vector<std::string> reports;
    for (const CallCase &c : cases) {
        const std::string line = call_line(lines, c.call);
        SCOPED_TRACE(std::string(c.call) + ": " + line);
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(field(line, "result"), c.result);
        EXPECT_EQ(field(line, "last_error"), c.last_error);
        if (c.state != nullptr) {
            EXPECT_EQ(field(line, "state"), c.state);
        }
        EXPECT_LT(seconds(line), 1.0) << "nothing waits on a gone device";
        if (std::string(c.last_error) != "0")
            reports.push_back(std::string("rsxlib: ") + c.call + ": port `/dev/ttyUSB0' error " + c.last_error + " ");
    }
    // rsxGetc and rsxPutc report after the call they make.
    reports.insert(reports.begin() + 1, REPORT_22);
    reports.insert(reports.begin() + 6, "rsxlib: rsxWrite: port `/dev/ttyUSB0' error 16 ");
    EXPECT_EQ(lines_starting(lines, "rsxlib: "), reports);
    // The wait finds the gone port ready at once, without a failure.
    const std::string waited = call_line(lines, "rsxWaitPorts");
    EXPECT_EQ(field(waited, "result"), "1") << waited;
    EXPECT_EQ(field(waited, "ready"), "1") << waited;
    EXPECT_EQ(field(waited, "last_error"), "0") << waited;
    EXPECT_LT(seconds(waited), 1.0) << waited;
}

TEST_F(UsbUnplug, CloseRemovesTheLockAndTheNewAdapterOpens)
{
    std::vector<std::string> lines = step("unplug /dev/ttyUSB0");
    // Four adapters: the first, and one plugged in after each of the three.
    EXPECT_EQ(lines_starting(lines, "open: "),
              (std::vector<std::string>{"open: adapter=plug0 ok", "open: adapter=plug1 ok", "open: adapter=plug2 ok",
                                        "open: adapter=plug3 ok"}));
    EXPECT_EQ(lines_starting(lines, "listed: "),
              std::vector<std::string>(4, "listed: /dev/ttyUSB0 driver=ftdi_sio usb=0403:6001"));
    EXPECT_EQ(lines_starting(lines, "echo: "), std::vector<std::string>(4, "echo: ping"));
    EXPECT_EQ(lines_starting(lines, "close: "), std::vector<std::string>(4, "close: 0"));
    // Held after each open, gone after each close.
    const std::string held = "lock: /var/lock/LCK..ttyUSB0 present mode=0660 bytes=11 owner=self";
    EXPECT_EQ(lines_starting(lines, "lock: "),
              (std::vector<std::string>{held, LOCK_ABSENT, held, LOCK_ABSENT, held, LOCK_ABSENT, held, LOCK_ABSENT}));
    EXPECT_EQ(lines_starting(lines, "monitor: "),
              (std::vector<std::string>{"monitor: device_del plug0 sent=1",
                                        "monitor: device_add usb-serial,id=plug1,chardev=usb-echo1 sent=1",
                                        "monitor: device_del plug1 sent=1",
                                        "monitor: device_add usb-serial,id=plug2,chardev=usb-echo2 sent=1",
                                        "monitor: device_del plug2 sent=1",
                                        "monitor: device_add usb-serial,id=plug3,chardev=usb-echo3 sent=1"}));
    EXPECT_EQ(lines_starting(lines, "status: "), std::vector<std::string>{"status: 0"});
}

TEST_F(UsbUnplug, KernelSawEachAdapterGoAndCome)
{
    int disconnects = 0, converters = 0;
    for (const std::string &line : kernel_log()) {
        if (line.find("FTDI USB Serial Device converter now disconnected from ttyUSB0") != std::string::npos)
            ++disconnects;
        if (line.find("FTDI USB Serial Device converter now attached to ttyUSB0") != std::string::npos)
            ++converters;
    }
    // rsxterm-unplug, run on the same guest after this scenario, pulls one
    // more adapter out and plugs one more in.
    const int more = scenario_requested("rsxterm-unplug") ? 1 : 0;
    EXPECT_EQ(disconnects, 3 + more);
    EXPECT_EQ(converters, 4 + more);
}

} // namespace
