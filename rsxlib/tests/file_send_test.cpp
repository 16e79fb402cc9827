// The XMODEM and YMODEM sender against a receiver written into the test:
// it takes blocks as the protocols describe them and answers from a
// script (refuse a block, fall silent, cancel), on a clock the test
// drives, so the time-outs pass in no time.
#include "file_send.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// SOH opens a block of 128 data bytes and STX one of 1024, which is how take() knows the length to
// wait for.
constexpr unsigned char SOH = 0x01, STX = 0x02, EOT = 0x04, ACK = 0x06, NAK = 0x15, CAN = 0x18;

// The far end of the link, run entirely inside the sender's own calls. linkSend() puts bytes into
// line and calls take(), which cuts out whole blocks and hands them to answer(); the replies
// gather in answers until linkReceive() fetches them one by one. No thread and no real time are
// involved.
struct Receiver {
    unsigned char ask = 'C';       // 'C' for CRC-16, NAK for the checksum
    bool ymodem = false;
    // Compared with the number inside the block, so it stays the same when the block is sent
    // again. silentFrom and cancelAt instead count arrivals from 0, with YMODEM's block 0 and
    // repeated blocks included.
    int refuseBlock = -1;          // NAK the block of this number `refusals` times
    int refusals = 0;
    int silentFrom = -1;           // answer nothing from this block on
    int cancelAt = -1;             // answer this block with CAN CAN
    bool userCancelsAt = false;    // (for the link) the user stops at cancelAt

    std::string line;              // what the sender sent, not yet taken
    std::string answers;           // what the receiver says, not yet read
    std::string file;              // the data blocks' bytes, padding included
    std::string header;            // YMODEM's block 0
    std::vector<size_t> sizes;     // the data blocks' sizes
    // Also counts blocks that come again after a refusal; answer() uses the value before the
    // increment as the block's place.
    int blocks = 0;                // blocks taken, block 0 included
    int eots = 0;
    bool closed = false;           // YMODEM's empty block 0 came
    std::string sent;              // everything, for CAN counting
    long long now = 0;
    bool userCancel = false;

    // Works through line until it is empty or ends in a partial block, since one send may carry
    // less or more than one block.
    void take()
    {
        for (;;) {
            if (line.empty())
                return;
            unsigned char first = static_cast<unsigned char>(line[0]);
            if (first == EOT) {
                line.erase(0, 1);
                ++eots;
                answers += static_cast<char>(ACK);
                // After the end of a file a YMODEM receiver asks once more, which brings the empty
                // block 0 that closes the session.
                if (ymodem && !closed)
                    answers += static_cast<char>(ask);
                continue;
            }
            // The sender's cancel bytes get no answer here; the tests look for them in sent.
            if (first == CAN) {
                line.erase(0, 1);
                continue;
            }
            size_t size = first == STX ? 1024 : 128;
            size_t check = ask == 'C' ? 2 : 1;
            // Three bytes come before the data: the start byte, the number and its complement.
            // With a CRC a small block is 3 + 128 + 2 = 133 bytes long. A shorter rest stays in
            // line for the next call.
            if (line.size() < 3 + size + check)
                return;
            std::string block = line.substr(0, 3 + size + check);
            line.erase(0, block.size());
            answer(block, size, check);
        }
    }

    void answer(const std::string &block, size_t size, size_t check)
    {
        const unsigned char *bytes = reinterpret_cast<const unsigned char *>(block.data());
        int place = blocks++;
        // Number 1 must come with 0xfe. The cast is needed because ~ works on an int and would
        // give a negative value.
        EXPECT_EQ(bytes[1], static_cast<unsigned char>(~bytes[2]));
        if (check == 2) {
            // The CRC covers the data bytes alone and travels with its high byte first.
            uint16_t crc = xmodemCrc(bytes + 3, size);
            EXPECT_EQ(bytes[3 + size], crc >> 8);
            EXPECT_EQ(bytes[4 + size], crc & 0xff);
        } else {
            unsigned char sum = 0;
            for (size_t at = 0; at < size; ++at)
                sum = static_cast<unsigned char>(sum + bytes[3 + at]);
            EXPECT_EQ(bytes[3 + size], sum);
        }
        // Cancelling comes before the other answers, and the block is not stored. A user's cancel
        // only sets the flag that linkCancel() returns and sends no reply.
        if (place == cancelAt) {
            if (userCancelsAt)
                userCancel = true;
            else
                answers += std::string("\x18\x18", 2);
            return;
        }
        if (silentFrom >= 0 && place >= silentFrom)
            return;
        // The refused block is not stored, so it has to come again; once refusals has run down to
        // 0 it is taken normally.
        if (bytes[1] == refuseBlock && refusals > 0) {
            --refusals;
            answers += static_cast<char>(NAK);
            return;
        }
        // The number 0 alone does not mark a header, because numbers are one byte and data block
        // 256 carries 0 too. It is a header before any data has come, or the closing block after
        // an EOT.
        if (ymodem && bytes[1] == 0 && (file.empty() || eots > 0)) {
            if (eots > 0) {
                closed = true;
                EXPECT_EQ(std::string(block.data() + 3, size), std::string(size, '\0'));
            } else if (header.empty()) {
                // The header is acknowledged and followed by a second ask, which starts the data.
                // A repeated header would get just the ACK below.
                header.assign(block.data() + 3, size);
                answers += static_cast<char>(ACK);
                answers += static_cast<char>(ask);
                return;
            }
            answers += static_cast<char>(ACK);
            return;
        }
        // The number due next, counted from 1 and compared in its low byte. A block with another
        // number is acknowledged but not stored, so a repeated block cannot double its data.
        size_t number = sizes.size() + 1;
        if (bytes[1] == (number & 0xff)) {
            file.append(block.data() + 3, size);
            sizes.push_back(size);
        }
        answers += static_cast<char>(ACK);
    }
};

// Takes the bytes and answers at once, so replies are queued before the sender next asks for one.
bool linkSend(void *context, const unsigned char *bytes, size_t count)
{
    Receiver &receiver = *static_cast<Receiver *>(context);
    receiver.line.append(reinterpret_cast<const char *>(bytes), count);
    receiver.sent.append(reinterpret_cast<const char *>(bytes), count);
    receiver.take();
    return true;
}

int linkReceive(void *context, long long deadline)
{
    Receiver &receiver = *static_cast<Receiver *>(context);
    // With nothing to read the clock jumps to the deadline instead of waiting, so long time-outs
    // are counted in now and cost no real time. The clock never runs backwards.
    if (receiver.answers.empty()) {
        if (receiver.now < deadline)
            receiver.now = deadline;
        return RECEIVE_TIMEOUT;
    }
    // Cast to unsigned first, so that bytes from 0x80 up do not become negative results.
    unsigned char byte = static_cast<unsigned char>(receiver.answers[0]);
    receiver.answers.erase(0, 1);
    return byte;
}

bool linkCancel(void *context)
{
    return static_cast<Receiver *>(context)->userCancel;
}

long long linkNow(void *context)
{
    return static_cast<Receiver *>(context)->now;
}

std::string testBytes(size_t size)
{
    std::string bytes;
    // Values likely to be mistaken for something else come first: zero, CAN, the padding byte 0x1a
    // and 0xff. The rest follows a formula; at 4 it gives 531 & 0xff = 19.
    const unsigned char special[] = {0x00, 0x18, 0x1a, 0xff};
    for (size_t at = 0; at < size; ++at)
        bytes += static_cast<char>(at < 4 ? special[at] : (at * 131 + 7) & 0xff);
    return bytes;
}

// Sends `bytes` from a temporary file to `receiver`.
send_result sendBytes(Receiver &receiver, send_protocol protocol, const std::string &bytes)
{
    std::FILE *file = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fflush(file);
    // The temporary file vanishes with fclose, but the duplicate keeps its data open. The flush
    // before it puts the bytes into the file, and the lseek after it is needed because writing
    // left the shared position at the end.
    int fd = dup(fileno(file));
    std::fclose(file);
    lseek(fd, 0, SEEK_SET);
    receiver.ymodem = protocol == SEND_YMODEM;
    // The first ask is queued before the sender starts, as if the receiver were already waiting.
    receiver.answers = std::string(1, static_cast<char>(receiver.ask));
    const send_link link = {&receiver, linkSend, linkReceive, linkCancel, linkNow, nullptr};
    send_result result = sendFile(link, protocol, send_file{fd, "f.bin", bytes.size()});
    close(fd);
    return result;
}

struct SizeCase {
    send_protocol protocol;
    unsigned char ask;
    size_t size;
};

class FileSendSizes : public testing::TestWithParam<SizeCase> {};

TEST_P(FileSendSizes, EveryByteArrivesInBlocksOfTheProtocolsSize)
{
    const SizeCase &c = GetParam();
    Receiver receiver;
    receiver.ask = c.ask;
    const std::string bytes = testBytes(c.size);
    send_result result = sendBytes(receiver, c.protocol, bytes);
    EXPECT_EQ(result.outcome, SEND_DONE);
    EXPECT_EQ(result.done, c.size);
    EXPECT_EQ(result.crc, c.ask == 'C');
    EXPECT_EQ(result.resends, 0u);
    // Must stop the test on failure, as the substr calls below throw when the file is shorter than
    // c.size.
    ASSERT_GE(receiver.file.size(), c.size);
    EXPECT_EQ(receiver.file.substr(0, c.size), bytes);
    EXPECT_EQ(receiver.file.substr(c.size), std::string(receiver.file.size() - c.size, '\x1a')) << "padding";
    for (size_t at = 0; at < receiver.sizes.size(); ++at) {
        // Holds for blocks of 1024: a rest of up to 128 bytes goes in a small block. 1025 bytes
        // make blocks of 1024 and 128, while 129 bytes still take one of 1024. For plain XMODEM
        // the subtraction may wrap, and the value is not used.
        size_t left = c.size - at * 1024;
        size_t expected = c.protocol == SEND_XMODEM ? 128 : 1024;
        if (c.protocol != SEND_XMODEM && left <= 128)
            expected = 128;
        if (c.protocol != SEND_XMODEM)
            EXPECT_EQ(receiver.sizes[at], expected) << "block " << at;
        else
            EXPECT_EQ(receiver.sizes[at], 128u);
    }
    EXPECT_EQ(receiver.eots, 1);
    if (c.protocol == SEND_YMODEM) {
        // Block 0 holds the name, a zero, the size in decimal digits and zeros up to 128 bytes.
        // The explicit length 6 keeps the zero in the string.
        EXPECT_EQ(receiver.header, std::string("f.bin\0", 6) + std::to_string(c.size) +
                                       std::string(128 - 6 - std::to_string(c.size).size(), '\0'));
        EXPECT_TRUE(receiver.closed);
    }
}

INSTANTIATE_TEST_SUITE_P(
    FileSend, FileSendSizes,
    testing::Values(SizeCase{SEND_YMODEM, 'C', 0}, SizeCase{SEND_YMODEM, 'C', 1}, SizeCase{SEND_YMODEM, 'C', 129},
                    SizeCase{SEND_YMODEM, 'C', 1025}, SizeCase{SEND_YMODEM, 'C', 65537},
                    SizeCase{SEND_YMODEM, NAK, 1023}, SizeCase{SEND_XMODEM, NAK, 127},
                    SizeCase{SEND_XMODEM, 'C', 300}, SizeCase{SEND_XMODEM_1K, 'C', 1024},
                    SizeCase{SEND_XMODEM_1K, NAK, 2049}, SizeCase{SEND_XMODEM, 'C', 0}));

TEST(FileSend, ARefusedBlockGoesAgainUpToTheLimitThenTheTransferIsCancelled)
{
    Receiver twice;
    // 1000 bytes make eight blocks of 128. Block 2 goes out three times, which counts as two
    // resends.
    twice.refuseBlock = 2;
    twice.refusals = 2;
    send_result result = sendBytes(twice, SEND_XMODEM, testBytes(1000));
    EXPECT_EQ(result.outcome, SEND_DONE);
    EXPECT_EQ(result.resends, 2u);
    EXPECT_EQ(twice.file.substr(0, 1000), testBytes(1000));

    Receiver always;
    always.refuseBlock = 2;
    always.refusals = 1000;
    result = sendBytes(always, SEND_XMODEM_1K, testBytes(5000));
    EXPECT_EQ(result.outcome, SEND_TOO_MANY_RETRIES);
    // Block 1 was acknowledged, so its 1024 bytes count as done; the refused block 2 adds nothing.
    EXPECT_EQ(result.done, 1024u);
    EXPECT_EQ(result.resends, static_cast<unsigned>(SEND_LIMITS.retries));
    // The data cannot imitate this run of CAN, since neighbouring bytes of the test pattern
    // differ.
    EXPECT_NE(always.sent.find("\x18\x18\x18\x18\x18"), std::string::npos) << "no CAN sent";
}

TEST(FileSend, SilenceCancelsAndTheUsersCancelEndTheTransfer)
{
    Receiver silent;
    // Arrivals 0 to 2 are the header and two data blocks of 1024, so 2048 bytes are done when the
    // silence begins.
    silent.silentFrom = 3;
    send_result result = sendBytes(silent, SEND_YMODEM, testBytes(10000));
    EXPECT_EQ(result.outcome, SEND_NO_ANSWER);
    EXPECT_EQ(result.done, 2048u);
    EXPECT_GE(silent.now, static_cast<long long>(SEND_LIMITS.answerWaitMs) * SEND_LIMITS.silentWaits);

    Receiver neverAsks;
    neverAsks.ask = 'x'; // not an ask: the start wait runs out
    result = sendBytes(neverAsks, SEND_YMODEM, testBytes(10));
    EXPECT_EQ(result.outcome, SEND_NO_START);
    EXPECT_GE(neverAsks.now, SEND_LIMITS.startWaitMs);
    EXPECT_EQ(neverAsks.sent, "");

    Receiver cancels;
    // XMODEM has no header, so arrival 2 is the third data block, and the two before it make 2 *
    // 128 = 256 bytes.
    cancels.cancelAt = 2;
    result = sendBytes(cancels, SEND_XMODEM, testBytes(1000));
    EXPECT_EQ(result.outcome, SEND_RECEIVER_CANCELLED);
    EXPECT_EQ(result.done, 256u);

    Receiver user;
    // Arrival 4 is the fourth data block, after the header and three others.
    user.cancelAt = 4;
    user.userCancelsAt = true;
    result = sendBytes(user, SEND_YMODEM, testBytes(10000));
    EXPECT_EQ(result.outcome, SEND_CANCELLED);
    // The cancel bytes must be the last thing sent, with no further block behind them.
    EXPECT_EQ(user.sent.substr(user.sent.size() - 5), std::string(5, '\x18'));
}

TEST(FileSend, CrcAndProtocolNames)
{
    // 0x31c3 is the published check value of the XMODEM CRC for these nine digits.
    EXPECT_EQ(xmodemCrc(reinterpret_cast<const unsigned char *>("123456789"), 9), 0x31c3);
    // Starts as another protocol than the first one read, so that SEND_YMODEM must come from the
    // call. Names are matched without regard to case.
    send_protocol protocol = SEND_XMODEM;
    EXPECT_TRUE(readProtocol("YModem", &protocol));
    EXPECT_EQ(protocol, SEND_YMODEM);
    EXPECT_TRUE(readProtocol("xmodem-1k", &protocol));
    EXPECT_STREQ(protocolName(protocol), "XMODEM-1K");
    EXPECT_FALSE(readProtocol("zmodem", &protocol));
}

} // namespace
