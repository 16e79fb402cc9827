/*
 * Builds an argc/argv pair over static storage that the next call overwrites.
 */
#include "argument_words.h"

#include <string>
#include <vector>

argument_words split_arguments(const char *program, const uint8_t *data, size_t size,
                               int max_words)
{
    static std::vector<std::string> words;
    static std::vector<char *> argv;
    words.assign(1, program);
    size_t start = 0;
    for (size_t at = 0; at <= size && int(words.size()) <= max_words; ++at) {
        if (at == size || data[at] == '\0') {
            // The end of the input closes a word only if it has bytes: "a\0" gives one word,
            // "a\0\0b" three.
            if (at < size || at > start)
                words.emplace_back(reinterpret_cast<const char *>(data) + start, at - start);
            start = at + 1;
        }
    }
    // Pointers are taken once words is complete, since growing it can move the strings.
    argv.clear();
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    return {int(words.size()), argv.data()};
}
