/*
 * Drives the pane through separate runs of the tmux program, which find the server by the socket
 * path built from TmuxPane::folder, the only state kept between calls. startPane must come first
 * and stopPane last. Typing, pasting and pressing keys ignore tmux's exit status, so a failure
 * there shows only in the screen read later.
 */
#include "tmux_pane.h"

#include "program_run.h"
#include "wait_until.h"

#include <cstdlib>
#include <unistd.h>

namespace {

std::string socketPath(const TmuxPane &pane)
{
    return pane.folder + "/socket";
}

std::vector<std::string> tmuxWords(const TmuxPane &pane, const std::vector<std::string> &words)
{
    std::vector<std::string> command = {"tmux", "-S", socketPath(pane), "-f", "/dev/null"};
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
    // The socket lives in a folder of its own under /tmp (a short path, as
    // a socket's name must be), not in tmux's shared folder of the user.
    char folder[] = "/tmp/rsxtmux.XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return false;
    pane->folder = folder;
    if (runTmux(*pane, {"new-session", "-d", "-x", "160", "-y", "48", "sh", "-c", command}).status != 0) {
        // Removes the folder made above as well and leaves the pane marked as not started.
        stopPane(pane);
        return false;
    }
    return true;
}

void typeText(const TmuxPane &pane, const std::string &text)
{
    runTmux(pane, {"send-keys", "-l", text});
}

void pasteFile(const TmuxPane &pane, const std::string &path)
{
    runTmux(pane, {"load-buffer", path});
    // Without a buffer name tmux pastes the newest buffer, the one just loaded; -d then deletes
    // it.
    runTmux(pane, {"paste-buffer", "-d"});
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
    return waitUntil([&] { return paneScreen(pane).find(text) != std::string::npos; }, milliseconds, 50);
}

void stopPane(TmuxPane *pane)
{
    if (pane->folder.empty())
        return;
    runTmux(*pane, {"kill-server"});
    unlink(socketPath(*pane).c_str());
    // rmdir takes only an empty folder, so the socket goes first. folder is cleared last because
    // socketPath is built from it; a second call then returns at once.
    rmdir(pane->folder.c_str());
    pane->folder.clear();
}

std::string shellQuoted(const std::string &word)
{
    std::string quoted = "'";
    for (char c : word) {
        // A single quote cannot stand between single quotes, so the quoting is closed, an escaped
        // quote added and the quoting opened again: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}
