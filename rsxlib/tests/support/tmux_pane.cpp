#include "tmux_pane.h"

#include "program_run.h"

#include <time.h>
#include <unistd.h>

namespace {

int paneCounter = 0;

std::vector<std::string> tmuxWords(const TmuxPane &pane, const std::vector<std::string> &words)
{
    std::vector<std::string> command = {"tmux", "-L", pane.socket, "-f", "/dev/null"};
    command.insert(command.end(), words.begin(), words.end());
    return command;
}

ProgramResult runTmux(const TmuxPane &pane, const std::vector<std::string> &words)
{
    return runCommand(tmuxWords(pane, words), {{"TMUX", ""}});
}

} // namespace

bool tmuxPresent()
{
    return runCommand({"tmux", "-V"}, {}).status == 0;
}

bool startPane(TmuxPane *pane, const std::string &command)
{
    pane->socket = "rsxtest" + std::to_string(getpid()) + "_" + std::to_string(++paneCounter);
    if (runTmux(*pane, {"new-session", "-d", "-x", "160", "-y", "48", "sh", "-c", command}).status != 0) {
        stopPane(pane);
        return false;
    }
    ProgramResult where = runTmux(*pane, {"display-message", "-p", "#{socket_path}"});
    pane->socketPath = where.out.substr(0, where.out.find('\n'));
    return true;
}

void typeText(const TmuxPane &pane, const std::string &text)
{
    runTmux(pane, {"send-keys", "-l", text});
}

void pressKeys(const TmuxPane &pane, const std::vector<std::string> &keys)
{
    std::vector<std::string> words = {"send-keys"};
    words.insert(words.end(), keys.begin(), keys.end());
    runTmux(pane, words);
}

std::string paneScreen(const TmuxPane &pane)
{
    return runTmux(pane, {"capture-pane", "-p"}).out;
}

bool waitForScreen(const TmuxPane &pane, const std::string &text, int milliseconds)
{
    for (int waited = 0;; waited += 50) {
        if (paneScreen(pane).find(text) != std::string::npos)
            return true;
        if (waited >= milliseconds)
            return false;
        timespec pause = {0, 50 * 1000000L};
        nanosleep(&pause, nullptr);
    }
}

void stopPane(TmuxPane *pane)
{
    if (pane->socket.empty())
        return;
    runTmux(*pane, {"kill-server"});
    if (!pane->socketPath.empty())
        unlink(pane->socketPath.c_str());
    pane->socket.clear();
    pane->socketPath.clear();
}

std::string shellQuoted(const std::string &word)
{
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}
