// A terminal for tests that drive a program as a person would: a tmux
// server of its own (its own socket, no configuration file) with one
// pane, in which a shell command runs. The test types into the pane and
// reads its screen; stopPane() kills the server and everything in it.
#ifndef RSXLIB_TEST_TMUX_PANE_H
#define RSXLIB_TEST_TMUX_PANE_H

#include <string>
#include <vector>

struct TmuxPane {
    std::string folder; // the private folder of the server's socket; empty until started
};

// Whether tmux can be run here.
bool tmuxPresent();

// Starts a server on a socket in a new private folder under /tmp, with a
// pane of 160 x 48 cells running `command` under sh. False when
// tmux would not start.
bool startPane(TmuxPane *pane, const std::string &command);
// Types `text` as it is (send-keys -l).
void typeText(const TmuxPane &pane, const std::string &text);
// Pastes the bytes of the file at `path` into the pane, as a person's
// paste (load-buffer, paste-buffer); returns once tmux has taken them,
// which it then hands to the pane as the pane reads.
void pasteFile(const TmuxPane &pane, const std::string &path);
// Presses keys by tmux's names ("C-]", "Enter", "q").
void pressKeys(const TmuxPane &pane, const std::vector<std::string> &keys);
// The pane's screen, its lines without trailing blanks.
std::string paneScreen(const TmuxPane &pane);
// Waits until the screen shows `text`; false after `milliseconds`.
bool waitForScreen(const TmuxPane &pane, const std::string &text, int milliseconds = 20000);
// Kills the server (and so the pane's processes) and removes its socket
// and folder; nothing when not started.
void stopPane(TmuxPane *pane);

// `word` quoted for sh.
std::string shellQuoted(const std::string &word);

#endif
